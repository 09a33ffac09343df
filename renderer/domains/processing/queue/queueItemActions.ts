/**
 * What the queue page's item buttons and dialogs do: resume, pause, remove, duplicate, move to the
 * top, clear all, save a dialog's change, forget a deleted profile.
 */

import { fileSystem } from '../../../bridge/fileSystem';
import { withFreeOutputName } from './freeOutputName';
import { loadQueueProcessor } from './queueProcessorAccess';
import { getQueueState, isCloudQueueItem, STOP_CLEARED, updateQueueState, type QueueItem } from './queueStore';
import { isLikelyFilePath } from './pathPolicy';
import { captureStoppedItem } from './stopActions';
import { markStopping, stopMarkOf } from './stopMarks';
import { reconcileTempArtifactsWithQueue } from './tempArtifacts';
import { deleteThumbnailIfUnreferenced } from './thumbnailLifecycle';
import { getProgressState } from '../telemetry/progressStore';
import { showToast } from '../../../services/toast';
import { appendTerminalLog } from '../../terminal/terminalStore';
import { duplicateItem, moveToTop, planResume } from './queuePageRules';
import { startQueue } from './startQueue';

/** Puts the stopped item first with its resume plan and starts the run; not before its stop is recorded. */
export function resumeQueueItem(id: string): void {
  const item = getQueueState().items.find((candidate) => candidate.id === id);
  if (!item || item.status !== 'stopped' || stopMarkOf(id)) return;
  const plan = planResume(item);
  appendTerminalLog(plan.logLine);
  const list = [plan.item, ...getQueueState().items.filter((candidate) => candidate.id !== id)];
  updateQueueState({ items: list, ...STOP_CLEARED, keepPartialFile: false });
  void reconcileTempArtifactsWithQueue(list).then(() => startQueue());
}

/** Stops the run, keeps the partial output as a checkpoint and marks the item stopped with its resume point. */
export async function pauseQueueItem(id: string): Promise<void> {
  const item = getQueueState().items.find((candidate) => candidate.id === id);
  if (!item) return;
  if (isCloudQueueItem(item)) {
    showToast('danger', 'Cloud jobs cannot be paused. Stop the cloud job instead.');
    return;
  }
  // The card says "Pausing" from the click until the paused item carries its checkpoint.
  const unmark = markStopping(id, 'pausing');
  try {
    appendTerminalLog('[tavro] Pausing queue processing...');
    updateQueueState({ keepPartialFile: true });
    await (await loadQueueProcessor()).stop();
    const progress = getProgressState();
    const reported = isLikelyFilePath(progress.pipeOutPath) ? progress.pipeOutPath : isLikelyFilePath(progress.lastOutputPath) ? progress.lastOutputPath : undefined;
    const current = getQueueState().items.find((candidate) => candidate.id === id) ?? item;
    await captureStoppedItem({ target: current, current, outputPath: reported });
    await reconcileTempArtifactsWithQueue(getQueueState().items);
    showToast('success', 'Queue paused');
  } catch (error) {
    console.error('[Queue] Pause failed:', error);
    showToast('danger', 'Failed to pause queue');
  } finally {
    unmark();
  }
}

export function removeQueueItem(id: string): void {
  const item = getQueueState().items.find((candidate) => candidate.id === id);
  const remaining = getQueueState().items.filter((candidate) => candidate.id !== id);
  void deleteThumbnailIfUnreferenced(item?.thumbnail, { queueItems: remaining });
  updateQueueState({ items: remaining });
  showToast('success', `Removed ${item?.type || 'item'} from queue`);
}

export async function duplicateQueueItem(id: string): Promise<void> {
  const item = getQueueState().items.find((candidate) => candidate.id === id);
  if (!item) return;
  // The copy writes a file of its own, never the original's finished or running output.
  const copy = await withFreeOutputName(duplicateItem(item), getQueueState().items, fileSystem.exists);
  updateQueueState({ items: [...getQueueState().items, copy] });
  showToast('success', 'Item duplicated');
}

export function moveQueueItemToTop(id: string): void {
  updateQueueState({ items: moveToTop(getQueueState().items, id) });
  showToast('success', 'Moved to top of queue');
}

/** Empties the queue and deletes the thumbnails no item refers to any more. */
export function clearQueue(): void {
  const all = getQueueState().items;
  for (const item of all) if (item.thumbnail) void deleteThumbnailIfUnreferenced(item.thumbnail, { queueItems: [] });
  updateQueueState({ items: [] });
    showToast('success', `Cleared ${all.length} item${all.length === 1 ? '' : 's'} from queue`);
}

/** Saves a dialog's change of one item. */
export function editQueueItem(itemId: string, change: (item: QueueItem) => QueueItem): void {
  updateQueueState({ items: getQueueState().items.map((item) => (item.id === itemId ? change(item) : item)) });
}

/** Clears `profileId` from every item that carried a profile that no longer exists. */
export function forgetDeletedProfile(previous: string | undefined): void {
  if (!previous) return;
  updateQueueState({
    items: getQueueState().items.map((item) => {
      if (item.profileId !== previous) return item;
      const { profileId: _dropped, ...rest } = item;
      return rest as QueueItem;
    }),
  });
}
