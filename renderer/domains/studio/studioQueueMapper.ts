/** A compiled plan as the queue's edited segments and summary. */

import type { CompiledStudioPlan } from './studioGraphTypes';

export interface LegacyStudioSegment {
  id: string;
  order: number;
  label: string;
  startTime: number;
  endTime: number;
  originalIndex: number;
  clipPath: string;
}

export function mapStudioPlanToLegacySegments(plan: CompiledStudioPlan): LegacyStudioSegment[] {
  return plan.segments.map((segment, order) => ({
    id: segment.id,
    order,
    label: `Studio clip ${segment.id}`,
    startTime: segment.source.startTime,
    endTime: segment.source.endTime,
    originalIndex: segment.source.originalIndex,
    clipPath: segment.source.clipPath,
  }));
}

export interface StudioSummary {
  totalSegments: number;
  totalDuration: number;
  hasAdjustmentLayers: boolean;
  totalEffects: number;
  studioPlanVersion: number;
}

export function getStudioSummary(plan: CompiledStudioPlan): StudioSummary {
  const seconds = plan.segments.reduce((sum, segment) => sum + Math.max(0, segment.source.endTime - segment.source.startTime), 0);
  return {
    totalSegments: plan.segments.length,
    // One decimal, half up (the sum is never negative).
    totalDuration: Math.round(seconds * 10 + 1e-9) / 10,
    hasAdjustmentLayers: plan.hasAdjustmentLayers,
    totalEffects: plan.segments.reduce((sum, segment) => sum + segment.resolvedEffects.length, 0),
    studioPlanVersion: plan.version,
  };
}
