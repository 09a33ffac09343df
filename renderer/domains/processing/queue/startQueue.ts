import { loadQueueProcessor } from './queueProcessorAccess';
import { getQueueState, updateQueueState } from './queueStore';
import type { QueueItem } from './types';
import { showToast } from '../../../services/toast';
import { navigateTo } from '../../../stores/navigationStore';
import { prepareStart } from './queuePageRules';

/**
 * Starts a run: a stop still under way ends first, then the first pending item of the queue (as
 * `arrange` orders it) is marked and the processor asked to start.
 */
export async function startQueue(arrange: (items: QueueItem[]) => QueueItem[] = (items) => items): Promise<boolean> {
  const processor = await loadQueueProcessor();
  await processor.whenStopped();
  const check = prepareStart(arrange(getQueueState().items));
  if (!check.ok) {
    showToast('danger', check.message);
    return false;
  }
  updateQueueState({ items: check.items });
  if (!processor.tryStart({ startedItemIds: [check.startedId] })) {
    updateQueueState({
      items: getQueueState().items.map((item) => (item.id === check.startedId ? { ...item, status: 'pending' as const } : item)),
    });
    showToast('danger', 'Wait for the current stop to finish, then start again.');
    return false;
  }
  showToast('success', 'Queue processing started');
  navigateTo('processing');
  return true;
}
