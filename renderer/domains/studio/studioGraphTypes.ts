/** The studio plan the editor compiles and the back end checks and renders. */

import type { ClipEffect } from './engine/types';

export const STUDIO_PLAN_VERSION = 1;

export type StudioEffectScope = 'clip' | 'adjustment';

/** One effect step as the back end reads it; the compiler sets `id` and `order` too. */
export interface StudioPipelineStep {
  id?: string;
  order?: number;
  type: string;
  [field: string]: unknown;
}

export interface StudioEffectNode {
  id: string;
  scope: StudioEffectScope;
  order: number;
  step: StudioPipelineStep;
}

export interface StudioPlanSegment {
  id: string;
  source: { clipPath: string; originalIndex: number; startTime: number; endTime: number };
  timeline: { start: number; end: number; trackId: string; trackOrder: number };
  clipEffects: StudioPipelineStep[];
  adjustmentEffects: StudioPipelineStep[];
  resolvedEffects: StudioEffectNode[];
}

export interface StudioVariant {
  id: string;
  name: string;
  effectOverrides: Record<string, Record<string, unknown>>;
}

export interface StudioPreviewPolicy {
  maxCachedFrames: number;
  debounceMs: number;
  allowCloudPreview: boolean;
}

export interface CompiledStudioPlan {
  version: number;
  projectId: string;
  generatedAt: string;
  hasAdjustmentLayers: boolean;
  segments: StudioPlanSegment[];
  variants: StudioVariant[];
  previewPolicy: StudioPreviewPolicy;
  [member: string]: unknown;
}

export type StudioCompareMode = 'single' | 'ab' | 'side_by_side' | 'split';

export interface StudioFramePreviewTarget {
  timelineTime: number;
  compareMode: StudioCompareMode;
  leftVariantId?: string;
  rightVariantId?: string;
}

export interface StudioClipNode {
  id: string;
  assetId: string;
  filePath: string;
  trackId: string;
  trackOrder: number;
  timelineStart: number;
  timelineEnd: number;
  sourceIn: number;
  sourceOut: number;
  clipEffects: ClipEffect[];
}

export interface StudioAdjustmentLayerNode {
  id: string;
  trackId: string;
  trackOrder: number;
  timelineStart: number;
  timelineEnd: number;
  enabled: boolean;
  effects: ClipEffect[];
}
