/**
 * The live picture of the running queue item as the processing page shows
 * it. The telemetry component, mounted once in the main window, publishes it
 * here; until it has mounted (and after it unmounts) there is none.
 */

import { createStore } from '../../../utils/createStore';
import { useStore } from '../../../utils/useStore';
import type { QueueItem } from '../queue/types';
import type { StopKind } from '../queue/stopMarks';
import type { PipelineInfo } from './progressStore';
import type { ActiveMetric, CompletionInfo, FailureInfo, FpsHistoryPoint, ProcessingStage, QueueInfo, StageEntry, SystemStats } from './records';

export interface ProcessingState {
  currentItem: QueueItem | null;
  stats: SystemStats;
  stage: ProcessingStage;
  isCloud: boolean;
  eta: number | null;
  elapsed: number;
  currentFrame: number;
  totalFrames: number;
  pipelineInfo: PipelineInfo | null;
  queueInfo: QueueInfo;
  fpsHistory: FpsHistoryPoint[];
  statusMessage: string;
  /** A stop or pause of the running item asked for and not over yet. */
  stopping: StopKind | null;
  stageHistory: StageEntry[];
  /** When the progress first reached 100 for the current item, or null. */
  progressCompleteAt: number | null;
  completionInfo: CompletionInfo | null;
  dismissCompletion: () => void;
  /** The item of this run that failed last, until the next item starts or the user dismisses it. */
  failureInfo: FailureInfo | null;
  dismissFailure: () => void;
  hasReceivedFirstFrame: boolean;
  previewEnabled: boolean;
  previewStreamActive: boolean;
  /**
   * The callback ref of the canvas the live preview draws into. The canvas
   * element itself stays with the preview stream, which drops it when the
   * page's canvas unmounts; only this stable callback is kept here.
   */
  attachPreviewCanvas: (canvas: HTMLCanvasElement | null) => void;
  activeMetric: ActiveMetric;
  setActiveMetric: (metric: ActiveMetric) => void;
  handleStop: () => void;
  confirmStop: (deleteFile?: boolean) => Promise<void>;
  pauseProcessing: () => Promise<void>;
  resumeProcessing: () => Promise<void>;
  canPauseCurrent: boolean;
  showStopDialog: boolean;
  setShowStopDialog: (open: boolean) => void;
  isStoppingNavigation: boolean;
}

export const processingStateStore = createStore<{ live: ProcessingState | null }>({ live: null });

/** The live processing state, or null while the telemetry is not mounted. */
export function useProcessingState(): ProcessingState | null {
  return useStore(processingStateStore, (state) => state.live);
}
