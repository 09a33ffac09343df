/** Follows the queue: which item runs now, the queue's summary, the pipeline steps and the completion summary. */

import { useCallback, useEffect, useRef, useState, type MutableRefObject } from 'react';
import { clearTerminalLogs } from '../../terminal/terminalStore';
import { getQueueState, subscribeQueue } from '../queue/queueStore';
import type { QueueItem } from '../queue/types';
import { resolveExpectedOutputPath } from '../queue/outputFiles';
import { completionFigures } from './completionFigures';
import { getProgressState, subscribeProgress, type PipelineInfo } from './progressStore';
import type { CompletionInfo, FailureInfo, FpsHistoryPoint, ProcessingStage, QueueInfo, StageEntry } from './records';

const isOpen = (item: QueueItem) => item.status === 'pending' || item.status === 'processing';

/**
 * The queue's summary. With `runIds` (the items of the running run) the position and the counts
 * are the run's: items that completed or failed in earlier runs are not counted.
 */
export function buildQueueInfo(items: readonly QueueItem[], runIds?: ReadonlySet<string>): QueueInfo {
  const scoped = runIds && runIds.size > 0 ? items.filter((item) => runIds.has(item.id)) : items;
  const current = scoped.findIndex((item) => item.status === 'processing');
  return {
    totalItems: scoped.length,
    currentIndex: current < 0 ? 0 : current,
    completedItems: scoped.filter((item) => item.status === 'completed').length,
    pendingItems: scoped.filter((item) => item.status === 'pending').length,
    items: items.map((item) => ({ id: item.id, status: item.status, inputVideo: item.inputVideo, type: item.type })),
  };
}

/** Whether two summaries say the same: a queue update that only moves the running item's progress changes none. */
export function sameQueueInfo(a: QueueInfo, b: QueueInfo): boolean {
  if (a.totalItems !== b.totalItems || a.currentIndex !== b.currentIndex || a.completedItems !== b.completedItems) return false;
  if (a.pendingItems !== b.pendingItems || a.items.length !== b.items.length) return false;
  return a.items.every((entry, index) => {
    const other = b.items[index]!;
    return entry.id === other.id && entry.status === other.status && entry.inputVideo === other.inputVideo && entry.type === other.type;
  });
}

/**
 * The items of the run going on: every item pending or processing when it began, and those queued
 * while it runs. Once nothing is left to do (the run ended or was stopped) the set is empty, and the
 * next run begins a new one.
 */
export function nextRunIds(previous: ReadonlySet<string>, items: readonly QueueItem[]): Set<string> {
  const open = items.filter(isOpen);
  if (open.length === 0) return new Set();
  const ids = new Set(previous);
  for (const item of open) ids.add(item.id);
  return ids;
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
  const runIds = useRef<Set<string>>(new Set());
  const [queueInfo, setQueueInfo] = useState<QueueInfo>(() => buildQueueInfo(getQueueState().items));
  const [pipelineInfo, setPipelineInfo] = useState<PipelineInfo | null>(() => getProgressState().pipelineInfo);
  const [failureInfo, setFailureInfo] = useState<FailureInfo | null>(null);

  useEffect(() => {
    const follow = (items: readonly QueueItem[]) => {
      runIds.current = nextRunIds(runIds.current, items);
      const info = buildQueueInfo(items, runIds.current);
      setQueueInfo((previous) => (sameQueueInfo(previous, info) ? previous : info));
      setPipelineInfo(getProgressState().pipelineInfo);
      const previous = currentItemRef.current;
      const next = items.find((item) => item.status === 'processing') ?? null;
      const { resetStats, fpsHistory, stageHistory, elapsed, totalFrames, pushStage, setCompletionInfo } = latest.current;

      if (previous && !next) {
        const finished = items.find((item) => item.id === previous.id);
        if (finished?.status === 'failed') setFailureInfo({ item: finished, message: finished.failureReason || 'Processing failed' });
        if (finished?.status === 'completed') {
          const now = Date.now();
          const closedHistory = stageHistory.map((entry, index) =>
            index === stageHistory.length - 1 && entry.endTime === null ? { ...entry, endTime: now } : entry,
          );
          // A resumed item's output holds the frames kept from its earlier run before this run's.
          const figures = completionFigures({
            stageHistory: closedHistory,
            runFrames: getProgressState().runFrames,
            keptFrames: previous.resumeKeptFrames ?? 0,
            totalFrames,
            fpsHistory,
            elapsed,
          });
          setCompletionInfo({
            item: finished,
            ...figures,
            outputPath: resolveExpectedOutputPath(finished) || getProgressState().lastOutputPath || finished.outputPath || null,
            stageHistory: closedHistory,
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
