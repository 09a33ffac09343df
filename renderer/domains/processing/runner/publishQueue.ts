/** Publishing the run's item copies to the queue store. */

import { getQueueState, updateQueueRuntimeState, updateQueueState } from '../queue/queueStore';
import type { QueueItem } from '../queue/types';

/**
 * New objects for every item, so listeners that compare objects see each
 * change. An item a stop has already marked "stopped" in the store keeps the
 * store's version: the stop actions may have written its resume data there.
 */
export function publishSnapshot(snapshot: readonly QueueItem[], options: { persist?: boolean } = {}): void {
  const stored = new Map(getQueueState().items.map((item) => [item.id, item]));
  const items = snapshot.map((item) => {
    const current = stored.get(item.id);
    if (current && current.status === 'stopped' && (item.status === 'processing' || item.status === 'stopped')) return current;
    return { ...item };
  });
  if (options.persist === false) updateQueueRuntimeState({ items });
  else updateQueueState({ items });
}
