/**
 * The running queue item's progress, kept in memory only: percent, frame
 * counters, FPS and ETA texts, the steps of a pipeline item and the output
 * paths last reported. The window frame, the processing view and the queue
 * runner share this one record.
 */

import { createStore, type StoreListener } from '../../../utils/createStore';
import type { ReadableStore } from '../../../utils/useStore';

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
  /** The progress message; empty while there is none. */
  progressSpan: string;
  currentFrame: number;
  totalFrames: number;
  /** Frames the running job itself has written (a resumed job's tail only), as its counters said. */
  runFrames: number;
  etaText: string;
  /** Frame size of the running job as the back end reported it ("1920x1080"), when known. */
  dimensions?: string;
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
  progressSpan: '',
  currentFrame: 0,
  totalFrames: 0,
  runFrames: 0,
  etaText: '',
  fpsText: '',
  fpsValue: 0,
  pipelineInfo: null,
  pipeOutPath: '',
  lastOutputPath: '',
};

const progressStore = createStore<ProgressState>(DEFAULT_PROGRESS);

/** What a screen follows with `useStore`. */
export const progressState: ReadableStore<ProgressState> = progressStore;

export function getProgressState(): ProgressState {
  return progressStore.get();
}

export function updateProgressState(patch: Partial<ProgressState>): void {
  progressStore.update(patch);
}

export function resetProgressState(): void {
  updateProgressState({ ...DEFAULT_PROGRESS });
}

export function subscribeProgress(listener: StoreListener<ProgressState>): () => void {
  return progressStore.subscribe(listener);
}
