import { useSyncExternalStore } from 'react';
import { getQueueState, subscribeQueue, type QueueItem } from '../domains/processing/queue/queueStore';

const getItems = () => getQueueState().items;

/** The queue's items; re-renders when the list changes. */
export function useQueueItems(): QueueItem[] {
  return useSyncExternalStore(subscribeQueue, getItems, getItems);
}
