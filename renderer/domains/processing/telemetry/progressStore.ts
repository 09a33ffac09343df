/**
 * The running queue item's progress, kept in memory only: percent, frame
 * counters, FPS and ETA texts, the steps of a pipeline item and the output
 * paths last reported. The record lives in stores/progressStore, which the
 * window frame reads too.
 */

import * as base from '../../../stores/progressStore';
import type { StoreListener } from '../../../utils/createStore';

export interface PipelineStepInfo {
  type: string;
  status: string;
}

export interface PipelineInfo {
  isPipeline: boolean;
  totalSteps: number;
  currentStep: number;
  steps: PipelineStepInfo[];
}

export interface ProgressState {
  progress: number;
  currentFrame: number;
  totalFrames: number;
  etaText: string;
  fpsText: string;
  fpsValue: number;
  pipelineInfo: PipelineInfo | null;
  /** Final output of a resumed item. */
  pipeOutPath: string;
  /** Output path last reported by the back end or the resume logic. */
  lastOutputPath: string;
}

export const DEFAULT_PROGRESS: ProgressState = {
  progress: 0,
  currentFrame: 0,
  totalFrames: 0,
  etaText: '',
  fpsText: '',
  fpsValue: 0,
  pipelineInfo: null,
  pipeOutPath: '',
  lastOutputPath: '',
};

export function getProgressState(): ProgressState {
  return { ...DEFAULT_PROGRESS, ...(base.getProgressState() as unknown as Partial<ProgressState>) };
}

export function updateProgressState(patch: Partial<ProgressState>): void {
  base.updateProgressState(patch as unknown as Partial<base.ProgressState>);
}

export function resetProgressState(): void {
  updateProgressState({ ...DEFAULT_PROGRESS });
}

export function subscribeProgress(listener: StoreListener<ProgressState>): () => void {
  return base.subscribeProgress((state) => listener({ ...DEFAULT_PROGRESS, ...(state as unknown as Partial<ProgressState>) }));
}
