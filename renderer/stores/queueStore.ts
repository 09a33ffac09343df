/** The processing queue: its items in order and the flags of the current run. */

import { createStore, type StoreListener, type UpdateOptions } from '../utils/createStore';

export type QueueItemStatus = 'pending' | 'processing' | 'completed' | 'failed' | 'stopped';

export interface QueueItem {
  id: string;
  status: QueueItemStatus;
  /** Percent; may be absent. */
  progress?: number;
  inputVideo: string;
  /** Processing kind; absent on studio plan items. */
  type?: string;
  isPipeline?: boolean;
  /** The item runs in the cloud. */
  useModal?: boolean;
  /** Source size as "WxH". */
  dimensions?: string;
  /** Seconds. */
  duration?: number;
  createdAt?: string;
  [member: string]: unknown;
}

export interface QueueState {
  items: QueueItem[];
  currentJobId: string | null;
  stopped: boolean;
  stopFlag: boolean;
  keepPartialFile: boolean;
}

export const QUEUE_STORAGE_KEY = 'tavro-queue-state-v1';

export const DEFAULT_QUEUE_STATE: QueueState = {
  items: [],
  currentJobId: null,
  stopped: false,
  stopFlag: false,
  keepPartialFile: false,
};

const queueStore = createStore<QueueState>(DEFAULT_QUEUE_STATE, { storageKey: QUEUE_STORAGE_KEY });

export function getQueueState(): QueueState {
  return queueStore.get();
}

export function updateQueueState(patch: Partial<QueueState>, options?: UpdateOptions): void {
  queueStore.update(patch, options);
}

export function subscribeQueue(listener: StoreListener<QueueState>): () => void {
  return queueStore.subscribe(listener);
}

export interface QueueSnapshot {
  items: QueueItem[];
  currentJobId?: string | null;
}

export interface NormalizedQueueSnapshot {
  items: QueueItem[];
  staleCount: number;
  currentJobId: string | null;
  preservedCloudJobId: string | null;
}

/**
 * Items left "processing" by a run that is gone become "stopped" with no
 * progress. One cloud item may go on running when the job id it runs under
 * is known: it stays as it is.
 */
export function normalizeInterruptedQueueSnapshot(snapshot: QueueSnapshot): NormalizedQueueSnapshot {
  const jobId = typeof snapshot.currentJobId === 'string' ? snapshot.currentJobId.trim() : '';
  let preservedCloudJobId: string | null = null;
  let staleCount = 0;
  const items = (Array.isArray(snapshot.items) ? snapshot.items : []).map((item) => {
    if (item?.status !== 'processing') return item;
    if (item.useModal && jobId !== '' && preservedCloudJobId === null) {
      preservedCloudJobId = jobId;
      return item;
    }
    staleCount += 1;
    return { ...item, status: 'stopped' as const, progress: 0 };
  });
  return { items, staleCount, currentJobId: preservedCloudJobId, preservedCloudJobId };
}

/** Applies the interrupted-run rule to the stored queue at start-up; answers how many items it stopped. */
export function normalizeStaleProcessingOnStartup(): number {
  const state = getQueueState();
  const normalized = normalizeInterruptedQueueSnapshot({ items: state.items, currentJobId: state.currentJobId });
  updateQueueState({
    items: normalized.staleCount > 0 ? normalized.items : state.items,
    currentJobId: normalized.currentJobId,
    stopped: false,
    stopFlag: false,
  });
  return normalized.staleCount;
}

/** The first item that is processing, if any. */
export function findProcessingItem(items: readonly QueueItem[]): QueueItem | undefined {
  return items.find((item) => item.status === 'processing');
}
