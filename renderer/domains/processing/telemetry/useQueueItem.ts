/** Follows the queue: which item runs now, the queue's summary, the pipeline steps and the completion summary. */

import { useCallback, useEffect, useRef, useState, type MutableRefObject } from 'react';
import { clearTerminalLogs } from '../../../stores/terminalStore';
import { getQueueState, subscribeQueue } from '../queue/queueStore';
import type { QueueItem } from '../queue/types';
import { getProgressState, subscribeProgress, type PipelineInfo } from './progressStore';
import type { CompletionInfo, FailureInfo, FpsHistoryPoint, ProcessingStage, QueueInfo, StageEntry } from './records';

export function buildQueueInfo(items: readonly QueueItem[]): QueueInfo {
  const current = items.findIndex((item) => item.status === 'processing');
  return {
    totalItems: items.length,
    currentIndex: current < 0 ? 0 : current,
    completedItems: items.filter((item) => item.status === 'completed').length,
    pendingItems: items.filter((item) => item.status === 'pending').length,
    items: items.map((item) => ({ id: item.id, status: item.status, inputVideo: item.inputVideo, type: item.type })),
  };
}

export interface QueueItemHookInputs {
  resetStats: () => void;
  fpsHistory: FpsHistoryPoint[];
  stageHistory: StageEntry[];
  elapsed: number;
  totalFrames: number;
  pushStage: (stage: ProcessingStage) => void;
  setCompletionInfo: (info: CompletionInfo | null) => void;
}

export function useQueueItem(inputs: QueueItemHookInputs): {
  currentItem: QueueItem | null;
  currentItemRef: MutableRefObject<QueueItem | null>;
  pipelineInfo: PipelineInfo | null;
  queueInfo: QueueInfo;
  failureInfo: FailureInfo | null;
  dismissFailure: () => void;
} {
  const latest = useRef(inputs);
  latest.current = inputs;
  const [currentItem, setCurrentItem] = useState<QueueItem | null>(null);
  const currentItemRef = useRef<QueueItem | null>(null);
  const [queueInfo, setQueueInfo] = useState<QueueInfo>(() => buildQueueInfo(getQueueState().items));
  const [pipelineInfo, setPipelineInfo] = useState<PipelineInfo | null>(() => getProgressState().pipelineInfo);
  const [failureInfo, setFailureInfo] = useState<FailureInfo | null>(null);

  useEffect(() => {
    const follow = (items: readonly QueueItem[]) => {
      setQueueInfo(buildQueueInfo(items));
      setPipelineInfo(getProgressState().pipelineInfo);
      const previous = currentItemRef.current;
      const next = items.find((item) => item.status === 'processing') ?? null;
      const { resetStats, fpsHistory, stageHistory, elapsed, totalFrames, pushStage, setCompletionInfo } = latest.current;

      if (previous && !next) {
        const finished = items.find((item) => item.id === previous.id);
        if (finished?.status === 'failed') setFailureInfo({ item: finished, message: finished.failureReason || 'Processing failed' });
        if (finished?.status === 'completed') {
          const speeds = fpsHistory.filter((point) => point.fps > 0).map((point) => point.fps);
          const now = Date.now();
          setCompletionInfo({
            item: finished,
            elapsed,
            totalFrames,
            avgFps: speeds.length === 0 ? 0 : speeds.reduce((sum, fps) => sum + fps, 0) / speeds.length,
            outputPath: getProgressState().lastOutputPath || finished.outputPath || null,
            stageHistory: stageHistory.map((entry, index) =>
              index === stageHistory.length - 1 && entry.endTime === null ? { ...entry, endTime: now } : entry,
            ),
          });
        }
      }
      if (previous?.id !== next?.id) {
        const stopHandOver = !next && previous && items.find((item) => item.id === previous.id)?.status === 'stopped';
        if (!stopHandOver) resetStats();
        if (next) {
          setCompletionInfo(null);
          setFailureInfo(null);
          if (previous) clearTerminalLogs();
        }
      }
      currentItemRef.current = next;
      setCurrentItem(next);
      if (next?.useModal && previous?.id !== next.id) pushStage('preparing');
    };
    follow(getQueueState().items);
    const stopQueue = subscribeQueue((state) => follow(state.items));
    const stopProgress = subscribeProgress((state) => setPipelineInfo(state.pipelineInfo));
    return () => {
      stopQueue();
      stopProgress();
    };
  }, []);

  const dismissFailure = useCallback(() => setFailureInfo(null), []);
  return { currentItem, currentItemRef, pipelineInfo, queueInfo, failureInfo, dismissFailure };
}
