/** The user's stop, pause and resume actions, for the processing view and the queue page. */

import { useCallback, useEffect, useState, type MutableRefObject } from 'react';
import { START_QUEUE_EVENT, STOP_QUEUE_EVENT, type EventName } from '../../../bridge/events';
import { emitEvent } from '../../../services/shell';
import { removeToast, showStoppingToast } from '../../../services/toast';
import { navigateTo } from '../../../stores/navigationStore';
import { appendTerminalLog } from '../../terminal/terminalStore';
import { getProgressState } from '../telemetry/progressStore';
import type { CompletionInfo } from '../telemetry/records';
import { isLikelyFilePath, isValidFinalOutputCandidate } from './pathPolicy';
import { capturePartialCheckpoint, checkpointPercent } from './partialCheckpoint';
import { resolveExpectedOutputPath } from './outputFiles';
import { getQueueState, isCloudQueueItem, STOP_CLEARED, STOP_REQUESTED, updateQueueState } from './queueStore';

import { buildStoppedQueueItemFromCheckpoint } from './stopCheckpoint';
import { markStopping, stopMarkOf } from './stopMarks';
import { queueProcessor } from './QueueProcessor';
import { reconcileTempArtifactsWithQueue } from './tempArtifacts';
import type { QueueItem } from './types';

/** Text of the stop dialog of the processing and queue pages. */
export const STOP_DIALOG_TEXT = 'Are you sure you want to stop processing? This will save the partially processed file.';

export const STOP_WAIT_MS = 750;
export const PAUSE_WAIT_MS = 500;

/**
 * Longest wait for the back end to let FFmpeg finish the partial file and add its sound. The back end
 * gives an encoder the time it needs while it makes progress, so this only bounds a stop whose end
 * never arrives.
 */
export const STOP_SETTLE_LIMIT_MS = 600_000;

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/**
 * Waits the fixed time, then until the stop of the run has marked every running item (the back end
 * answers the kill once FFmpeg finished its file), at most STOP_SETTLE_LIMIT_MS: a checkpoint copied
 * earlier would hold a file without its end. Then until the run's stop is over: it ends every
 * helper program of the application, the checkpoint's frame count among them had it begun.
 */
export async function waitForStopToSettle(ms: number): Promise<void> {
  await wait(ms);
  const deadline = Date.now() + STOP_SETTLE_LIMIT_MS;
  while (getQueueState().items.some((item) => item.status === 'processing') && Date.now() < deadline) await wait(100);
  await queueProcessor.whenStopped();
}

async function emitQuietly(name: EventName): Promise<void> {
  try {
    await emitEvent(name);
  } catch {
    // the back end may be gone; the queue state already says what to do
  }
}

export interface CaptureInput {
  target: QueueItem | undefined;
  current: QueueItem | null;
  outputPath: string | undefined;
}

/** Copies the partial output to a checkpoint and rewrites the stopped item with its resume data. */
export async function captureStoppedItem({ target, current, outputPath }: CaptureInput): Promise<QueueItem | undefined> {
  const progress = getProgressState();
  const checkpoint = target ? await capturePartialCheckpoint(target, outputPath) : null;
  const { items } = getQueueState();
  let rewritten: QueueItem | undefined;
  const next = items.map((item) => {
    const isTarget = target ? item.id === target.id : item.status === 'processing';
    // An item resumed, finished or failed meanwhile belongs to a newer run: its state stays.
    if (!isTarget || (item.status !== 'stopped' && item.status !== 'processing')) return item;
    const source = item.resumeOriginalInputVideo || item.inputVideo || current?.inputVideo;
    // The frames the checkpoint holds, not the counters seen before the job finished its file. A
    // stop that kept nothing promises nothing: a single item then starts over (a resumed one from
    // its earlier checkpoint), whatever the counters had reached.
    const totalFrames = progress.totalFrames;
    const keptNothing = !(checkpoint && checkpoint.frames > 0) && !item.isPipeline;
    const earlierFrames = item.resumePartialPath ? (item.resumeKeptFrames ?? 0) : 0;
    const frame = checkpoint && checkpoint.frames > 0 ? checkpoint.frames : keptNothing ? earlierFrames : progress.currentFrame;
    const stopped = buildStoppedQueueItemFromCheckpoint({
      item,
      currentFrame: frame,
      totalFrames,
      progress: keptNothing ? checkpointPercent(frame, totalFrames, 0) : checkpointPercent(checkpoint?.frames ?? 0, totalFrames, progress.progress),
      checkpointFps: item.fps ?? current?.fps ?? 0,
      partialPath: checkpoint?.path ?? item.resumePartialPath,
      progressLastOutputPath: isValidFinalOutputCandidate(progress.lastOutputPath, source) ? progress.lastOutputPath : undefined,
    });
    // The frames kept of an earlier checkpoint are counted again from the new one.
    delete stopped.resumeKeptFrames;
    if (keptNothing && !stopped.resumePartialPath) delete stopped.resumeSeconds;
    rewritten = rewritten ?? stopped;
    return stopped;
  });
  updateQueueState({ items: next });
  return rewritten;
}

export function useStopActions(currentItemRef: MutableRefObject<QueueItem | null>) {
  const [completionInfo, setCompletionInfo] = useState<CompletionInfo | null>(null);
  // The item the stop dialog was opened for: the dialog belongs to that item's run and closes
  // when the run ends, so that it never turns up over (and stops) a later one.
  const [dialogItemId, setDialogItemId] = useState<string | null>(null);
  const [isStoppingNavigation, setIsStoppingNavigation] = useState(false);
  const currentId = currentItemRef.current?.id ?? null;
  const showStopDialog = dialogItemId !== null && dialogItemId === currentId;
  useEffect(() => {
    if (dialogItemId !== null && dialogItemId !== currentId) setDialogItemId(null);
  }, [dialogItemId, currentId]);

  const dismissCompletion = useCallback(() => setCompletionInfo(null), []);
  const handleStop = useCallback(() => setDialogItemId(currentItemRef.current?.id ?? null), [currentItemRef]);
  const setShowStopDialog = useCallback(
    (show: boolean) => setDialogItemId(show ? (currentItemRef.current?.id ?? null) : null),
    [currentItemRef],
  );

  const confirmStop = useCallback(
    async (_deleteFile = false) => {
      const current = currentItemRef.current;
      setDialogItemId(null);
      // Nothing runs any more: the run the dialog was opened for has ended.
      if (!current) return;
      setIsStoppingNavigation(true);
      const toast = showStoppingToast();
      const unmark = markStopping(current.id, 'stopping');
      try {
        const progress = getProgressState();
        const reported = progress.pipeOutPath || progress.lastOutputPath;
        const outputPath = isLikelyFilePath(reported) ? reported : current ? resolveExpectedOutputPath(current) : undefined;
        appendTerminalLog('[tavro] Stopping and saving partial file...');
        updateQueueState({ ...STOP_REQUESTED, keepPartialFile: true });
        await emitQuietly(STOP_QUEUE_EVENT);
        await waitForStopToSettle(STOP_WAIT_MS);

        const { items } = getQueueState();
        const target =
          (current && items.find((item) => item.id === current.id)) ||
          items.find((item) => item.status === 'processing') ||
          items.find((item) => item.status === 'stopped');
        const stopped = await captureStoppedItem({ target, current, outputPath });
        appendTerminalLog(
          `[tavro] Stop checkpoint captured: item=${stopped?.id ?? 'none'} frame=${stopped?.resumeFrame ?? 0}/${stopped?.resumeTotalFrames ?? 0} partial=${stopped?.resumePartialPath || 'none'} final=${stopped?.resumeFinalOutputPath || 'none'}`,
        );
        await reconcileTempArtifactsWithQueue(getQueueState().items);
        removeToast(toast);
        navigateTo('queue');
        requestAnimationFrame(() => setIsStoppingNavigation(false));
      } catch (error) {
        console.error('[useStopActions] Stop failed:', error);
        removeToast(toast);
        setIsStoppingNavigation(false);
      } finally {
        unmark();
      }
    },
    [currentItemRef],
  );

  const pauseProcessing = useCallback(async () => {
    const current = currentItemRef.current;
    if (current && isCloudQueueItem(current)) {
      appendTerminalLog('[tavro] Pause is not supported for cloud jobs. Use Stop instead.');
      return;
    }
    if (current?.isPipeline) {
      appendTerminalLog('[tavro] Pause is not supported for pipeline jobs. Use Stop instead.');
      return;
    }
    appendTerminalLog('[tavro] Pausing local queue processing...');
    const unmark = current ? markStopping(current.id, 'pausing') : () => undefined;
    try {
      updateQueueState({ ...STOP_REQUESTED, keepPartialFile: true });
      await emitQuietly(STOP_QUEUE_EVENT);
      await waitForStopToSettle(PAUSE_WAIT_MS);
      const { items } = getQueueState();
      const active = current ? items.find((item) => item.id === current.id) : items.find((item) => item.status === 'processing');
      const outputPath = active ? resolveExpectedOutputPath(active) : undefined;
      await captureStoppedItem({ target: active, current, outputPath });
    } finally {
      unmark();
    }
    navigateTo('queue');
  }, [currentItemRef]);

  const resumeProcessing = useCallback(async () => {
    if (resumeStoppedItems()) await emitQuietly(START_QUEUE_EVENT);
  }, []);

  const current = currentItemRef.current;
  const canPauseCurrent = Boolean(current) && !isCloudQueueItem(current) && !current?.isPipeline;

  return {
    completionInfo,
    setCompletionInfo,
    dismissCompletion,
    showStopDialog,
    setShowStopDialog,
    isStoppingNavigation,
    handleStop,
    confirmStop,
    pauseProcessing,
    resumeProcessing,
    canPauseCurrent,
  };
}

/**
 * Every stopped item becomes pending again, at its stored progress; nothing while an item runs. An
 * item whose stop is still being recorded stays stopped.
 */
export function resumeStoppedItems(): boolean {
  const { items } = getQueueState();
  if (items.some((item) => item.status === 'processing')) return false;
  updateQueueState({
    items: items.map((item) =>
      item.status === 'stopped' && !stopMarkOf(item.id)
        ? { ...item, status: 'pending' as const, progress: (item.resumeProgressPercent ?? 0) > 0 ? item.resumeProgressPercent! : 0 }
        : item,
    ),
    ...STOP_CLEARED,
    keepPartialFile: false,
  });
  appendTerminalLog('[tavro] Resuming queue processing...');
  return true;
}

