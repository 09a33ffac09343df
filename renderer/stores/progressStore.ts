/** Progress of the running queue item, as the processing telemetry reports it. Kept in memory only. */

import { createStore, type StoreListener } from '../utils/createStore';

export interface PipelineInfo {
  currentStep: number;
  totalSteps: number;
}

export interface ProgressState {
  /** Percent. */
  progress: number;
  /** The progress message; empty while there is none. */
  progressSpan: string;
  currentFrame: number;
  totalFrames: number;
  fpsText: string;
  etaText: string;
  pipelineInfo: PipelineInfo | null;
}

export const DEFAULT_PROGRESS_STATE: ProgressState = {
  progress: 0,
  progressSpan: '',
  currentFrame: 0,
  totalFrames: 0,
  fpsText: '',
  etaText: '',
  pipelineInfo: null,
};

const progressStore = createStore<ProgressState>(DEFAULT_PROGRESS_STATE);

export function getProgressState(): ProgressState {
  return progressStore.get();
}

export function updateProgressState(patch: Partial<ProgressState>): void {
  progressStore.update(patch);
}

export function subscribeProgress(listener: StoreListener<ProgressState>): () => void {
  return progressStore.subscribe(listener);
}
