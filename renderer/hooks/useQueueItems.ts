import { queueState, type QueueItem } from '../domains/processing/queue/queueStore';
import { useStore } from '../utils/useStore';

/** The queue's items; re-renders when the list changes. */
export function useQueueItems(): QueueItem[] {
  return useStore(queueState, (state) => state.items);
}
