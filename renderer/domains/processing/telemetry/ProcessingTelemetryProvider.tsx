/**
 * The live picture of the running queue item for the whole main window:
 * mounted once around every page, it follows the queue, listens to the back
 * end's events and feeds the progress store, whether or not the processing
 * page is shown.
 */

import { createContext, useContext, useEffect, useMemo, type ReactNode } from 'react';
import { useCloudJobSync } from '../../cloud';
import { useStopActions } from '../queue/stopActions';
import type { QueueItem } from '../queue/types';
import type { PipelineInfo } from './progressStore';
import { usePreviewStream } from '../../../services/livePreview/previewStream';
import { getStatusMessage, type ActiveMetric, type CompletionInfo, type FailureInfo, type FpsHistoryPoint, type ProcessingStage, type QueueInfo, type StageEntry, type SystemStats } from './records';
import { useLogParser } from './useLogParser';
import { useProcessingStats } from './useProcessingStats';
import { useQueueItem } from './useQueueItem';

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
  previewCanvasRef: React.RefObject<HTMLCanvasElement>;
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

const ProcessingStateContext = createContext<ProcessingState | null>(null);

export function ProcessingTelemetryProvider({ children }: { children: ReactNode }) {
  const preview = usePreviewStream();
  const stats = useProcessingStats(preview.frameTimestamps);
  const stop = useStopActions(stats.currentItemRef);
  const { currentItem, pipelineInfo, queueInfo, failureInfo, dismissFailure } = useQueueItem({
    resetStats: stats.resetStats,
    fpsHistory: stats.fpsHistory,
    stageHistory: stats.stageHistory,
    elapsed: stats.elapsed,
    totalFrames: stats.totalFrames,
    pushStage: stats.pushStage,
    setCompletionInfo: stop.setCompletionInfo,
  });
  const { setCurrentItemRef } = stats;
  useEffect(() => setCurrentItemRef(currentItem), [currentItem, setCurrentItemRef]);
  const cloudSync = useCloudJobSync(currentItem, stats.pushStats, stats.pushFps, stats.pushStage, stats.setCurrentFrame, stats.setTotalFrames);
  useLogParser({ ...stats, setActiveCloudJobId: cloudSync.setActiveCloudJobId }, currentItem?.id ?? null);

  const isCloud = currentItem?.useModal === true;
  const gpuType = currentItem?.gpuType || 'l40s';
  const value = useMemo<ProcessingState>(
    () => ({
      currentItem,
      stats: stats.stats,
      stage: stats.stage,
      isCloud,
      eta: stats.eta,
      elapsed: stats.elapsed,
      currentFrame: stats.currentFrame,
      totalFrames: stats.totalFrames,
      pipelineInfo,
      queueInfo,
      fpsHistory: stats.fpsHistory,
      statusMessage: getStatusMessage(stats.stage, isCloud, stats.stats, stats.currentFrame, stats.totalFrames, gpuType),
      stageHistory: stats.stageHistory,
      progressCompleteAt: stats.progressCompleteAt,
      completionInfo: stop.completionInfo,
      dismissCompletion: stop.dismissCompletion,
      failureInfo,
      dismissFailure,
      hasReceivedFirstFrame: preview.hasReceivedFirstFrame,
      previewEnabled: preview.previewEnabled,
      previewStreamActive: preview.previewStreamActive,
      previewCanvasRef: preview.canvasRef,
      activeMetric: stats.activeMetric,
      setActiveMetric: stats.setActiveMetric,
      handleStop: stop.handleStop,
      confirmStop: stop.confirmStop,
      pauseProcessing: stop.pauseProcessing,
      resumeProcessing: stop.resumeProcessing,
      canPauseCurrent: stop.canPauseCurrent,
      showStopDialog: stop.showStopDialog,
      setShowStopDialog: stop.setShowStopDialog,
      isStoppingNavigation: stop.isStoppingNavigation,
    }),
    [currentItem, stats, isCloud, gpuType, pipelineInfo, queueInfo, failureInfo, dismissFailure, stop, preview],
  );
  return <ProcessingStateContext.Provider value={value}>{children}</ProcessingStateContext.Provider>;
}

export function useProcessingState(): ProcessingState {
  const state = useContext(ProcessingStateContext);
  if (!state) throw new Error('useProcessingState must be used within ProcessingTelemetryProvider');
  return state;
}
