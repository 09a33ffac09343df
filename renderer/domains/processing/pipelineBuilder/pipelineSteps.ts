/** Editing rules of a pipeline's step list: add, remove, move, renumber and retype. */

import { isValidPassResizeEdge } from '../builders/validation';
import type { PipelineStep } from '../queue/types';

export const DEFAULT_PASS_RESIZE_EDGE = 1080;

export interface StepTypeOption {
  value: string;
  label: string;
}

/** The types the builder offers, in this order. */
export const PIPELINE_STEP_TYPE_OPTIONS: readonly StepTypeOption[] = [
  { value: 'interpolation', label: 'Frame Interpolation' },
  { value: 'upscaling', label: 'Video Upscaling' },
  { value: 'pass_resize', label: 'Downscale (between passes)' },
  { value: 'restoration', label: 'Video Restoration' },
  { value: 'sharpening', label: 'CAS Sharpening' },
  { value: 'line_darken', label: 'Line Darken' },
  { value: 'temporal_fix', label: 'Temporal Fix' },
  { value: 'qtgmc', label: 'QTGMC Deinterlace' },
  { value: 'scene_detect', label: 'Scene Detection' },
];

/** The label of a step type; other types show their id. */
export function stepTypeLabel(type: string): string {
  return PIPELINE_STEP_TYPE_OPTIONS.find((option) => option.value === type)?.label ?? type;
}

export function newPipelineStep(type: string, order: number, now = Date.now()): PipelineStep {
  return { id: `step-${now}`, order, type, status: 'pending', progress: 0 };
}

/** Each step's order becomes its index. */
export function renumberSteps(steps: readonly PipelineStep[]): PipelineStep[] {
  return steps.map((step, index) => (step.order === index ? step : { ...step, order: index }));
}

const FIRST_TYPES = ['restoration', 'interpolation', 'upscaling'];

/** Restoration, interpolation, upscaling as they are missing; interpolation once three types are present. */
export function nextStepType(steps: readonly PipelineStep[]): string {
  const types = new Set(steps.map((step) => step.type));
  if (types.size >= 3) return 'interpolation';
  return FIRST_TYPES.find((type) => !types.has(type)) ?? 'interpolation';
}

export interface StepListChange {
  steps: PipelineStep[];
  expandedId: string | null;
}

export function addStep(steps: readonly PipelineStep[], now = Date.now()): StepListChange {
  const step = newPipelineStep(nextStepType(steps), steps.length, now);
  return { steps: [...steps, step], expandedId: step.id };
}

export function removeStep(steps: readonly PipelineStep[], id: string, expandedId: string | null): StepListChange {
  const remaining = renumberSteps(steps.filter((step) => step.id !== id));
  const expanded = expandedId === id ? (remaining[0]?.id ?? null) : expandedId;
  return { steps: remaining, expandedId: expanded };
}

/** The dragged step goes to the target's index; a drop on itself or on a missing step changes nothing. */
export function moveStep(steps: readonly PipelineStep[], sourceId: string, targetId: string): PipelineStep[] | null {
  if (sourceId === targetId) return null;
  const from = steps.findIndex((step) => step.id === sourceId);
  const to = steps.findIndex((step) => step.id === targetId);
  if (from === -1 || to === -1) return null;
  const next = [...steps];
  const [moved] = next.splice(from, 1);
  next.splice(to, 0, moved!);
  return renumberSteps(next);
}

/** Downscale keeps a valid longest edge (else 1080) and gets a container; other types change only the type. */
export function changeStepType(step: PipelineStep, type: string): PipelineStep {
  if (type !== 'pass_resize') return { ...step, type };
  return {
    ...step,
    type,
    passResizeLongestEdge: isValidPassResizeEdge(step.passResizeLongestEdge) ? step.passResizeLongestEdge : DEFAULT_PASS_RESIZE_EDGE,
    container: step.container || '.mp4',
  };
}

/** The whole-number reading of a longest-edge field, when it is finite and at least 64. */
export function readLongestEdge(text: string): number | null {
  const value = parseInt(text, 10);
  return isValidPassResizeEdge(value) ? value : null;
}

export const PASS_RESIZE_PRESETS: readonly { value: number; label: string }[] = [
  { value: 1080, label: '1080p' },
  { value: 1440, label: '1440p' },
  { value: 2160, label: '4K' },
  { value: 3840, label: '4K UW' },
];
