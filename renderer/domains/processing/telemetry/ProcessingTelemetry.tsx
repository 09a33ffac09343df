/**
 * The live picture of the running queue item for the whole main window:
 * mounted once beside every page, it follows the queue, listens to the back
 * end's events, feeds the progress store and publishes the processing state
 * to its store, whether or not the processing page is shown.
 */

import { useEffect, useLayoutEffect, useMemo } from 'react';
import { useCloudJobSync } from '../cloud';
import { useStopActions } from '../queue/stopActions';
import { stopMarks } from '../queue/stopMarks';
import { useStore } from '../../../utils/useStore';
import { usePreviewStream } from '../../livePreview/previewStream';
import { processingStateStore, type ProcessingState } from './processingStateStore';
import { getStatusMessage, stoppingMessage } from './records';
import { useLogParser } from './useLogParser';
import { useProcessingStats } from './useProcessingStats';
import { useQueueItem } from './useQueueItem';

export function ProcessingTelemetry(): null {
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

  const marks = useStore(stopMarks, (state) => state.marks);
  // A stop or pause asked for the running item shows at once, until the item is stopped.
  const stopping = (currentItem ? marks[currentItem.id] : undefined) ?? (stop.isStoppingNavigation ? 'stopping' : null);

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
      statusMessage: stopping
        ? stoppingMessage(stopping)
        : getStatusMessage(stats.stage, isCloud, stats.stats, stats.currentFrame, stats.totalFrames, gpuType),
      stopping,
      stageHistory: stats.stageHistory,
      progressCompleteAt: stats.progressCompleteAt,
      completionInfo: stop.completionInfo,
      dismissCompletion: stop.dismissCompletion,
      failureInfo,
      dismissFailure,
      hasReceivedFirstFrame: preview.hasReceivedFirstFrame,
      previewEnabled: preview.previewEnabled,
      previewStreamActive: preview.previewStreamActive,
      attachPreviewCanvas: preview.attachCanvas,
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
    // Member by member: the hooks answer new records at every drawing, and a record published
    // anew draws the processing page again even when nothing it shows changed.
    [
      currentItem, stats.stats, stats.stage, isCloud, gpuType, stats.eta, stats.elapsed, stats.currentFrame, stats.totalFrames,
      pipelineInfo, queueInfo, stats.fpsHistory, stopping, stats.stageHistory, stats.progressCompleteAt, stop.completionInfo,
      stop.dismissCompletion, failureInfo, dismissFailure, preview.hasReceivedFirstFrame, preview.previewEnabled,
      preview.previewStreamActive, preview.attachCanvas, stats.activeMetric, stats.setActiveMetric, stop.handleStop, stop.confirmStop,
      stop.pauseProcessing, stop.resumeProcessing, stop.canPauseCurrent, stop.showStopDialog, stop.setShowStopDialog, stop.isStoppingNavigation,
    ],
  );
  useLayoutEffect(() => processingStateStore.update({ live: value }), [value]);
  // Actions bound to an unmounted component must not outlive it.
  useLayoutEffect(() => () => processingStateStore.update({ live: null }), []);
  return null;
}
