/**
 * The processing queue store: the queue's items in order and the flags of the
 * current run, kept in web storage under "tavro-queue-state-v1". Queue screens,
 * the window frame, project sessions and the queue processor all read and
 * write this one record.
 */

import { createStore, type StoreListener, type UpdateOptions } from '../../../utils/createStore';
import type { ReadableStore } from '../../../utils/useStore';
import type { QueueInsertOptions, QueueItem, QueueState } from './types';

export type { QueueItem, QueueState } from './types';

export const QUEUE_STORAGE_KEY = 'tavro-queue-state-v1';

export const DEFAULT_QUEUE_STATE: QueueState = {
  items: [],
  currentJobId: null,
  stopped: false,
  stopFlag: false,
  keepPartialFile: false,
};

/** A requested stop: `stopped` and `stopFlag` always change together. */
export const STOP_REQUESTED = { stopped: true, stopFlag: true } as const;
export const STOP_CLEARED = { stopped: false, stopFlag: false } as const;

export function isStopRequested(state: Pick<QueueState, 'stopped' | 'stopFlag'>): boolean {
  return state.stopped || state.stopFlag;
}

const queueStore = createStore<QueueState>(DEFAULT_QUEUE_STATE, { storageKey: QUEUE_STORAGE_KEY });

export function getQueueState(): QueueState {
  return queueStore.get();
}

/** Persisted update: the whole record is written to web storage. */
export function updateQueueState(patch: Partial<QueueState>, options?: UpdateOptions): void {
  queueStore.update(patch, options);
}

/**
 * Changes the record and notifies listeners without writing web storage; for
 * progress ticks and step bookkeeping. The next persisted update writes all.
 */
export function updateQueueRuntimeState(patch: Partial<QueueState>): void {
  updateQueueState(patch, { persist: false });
}

/** The queue record, to follow with `useStore`. */
export const queueState: ReadableStore<QueueState> = queueStore;

export function subscribeQueue(listener: StoreListener<QueueState>): () => void {
  return queueStore.subscribe(listener);
}

export type QueueJobAddedReporter = (item: QueueItem, mode: string) => void;

/** Who follows insertions (the analytics service), once set. */
const insertionReporter = createStore<{ report: QueueJobAddedReporter | null }>({ report: null });

/** Lets the analytics service follow insertions; without one nothing is reported. */
export function setQueueJobAddedReporter(reporter: QueueJobAddedReporter | null): void {
  insertionReporter.update({ report: reporter });
}

/** Appends the item (or puts it first with `prepend`) and stores the new list. */
export function insertQueueItem(item: QueueItem, options: QueueInsertOptions = {}): void {
  const { mode = 'queue', prepend = false } = options;
  const items = getQueueState().items;
  try {
    insertionReporter.get().report?.(item, mode);
  } catch (error) {
    console.error('[queueStore] Failed to report queued job:', error);
  }
  updateQueueState({ items: prepend ? [item, ...items] : [...items, item] });
}

/** Replaces the items with the given ids by the produced ones; other items keep their objects. */
export function replaceQueueItems(update: (item: QueueItem) => QueueItem | null | undefined): void {
  let changed = false;
  const items = getQueueState().items.map((item) => {
    const next = update(item);
    if (next && next !== item) {
      changed = true;
      return next;
    }
    return item;
  });
  if (changed) updateQueueState({ items });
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

/** A pipeline item runs in the cloud when it or any of its steps does. */
export function isCloudQueueItem(item: QueueItem | null | undefined): boolean {
  if (!item) return false;
  if (item.isPipeline) return item.useModal === true || (item.pipelineSteps ?? []).some((step) => step.useModal === true);
  return item.useModal === true;
}

/**
 * Items left "processing" by a run that is gone become "stopped" with no
 * progress. The first cloud item may go on running under a known job id and
 * stays as it is.
 */
export function normalizeInterruptedQueueSnapshot(snapshot: QueueSnapshot): NormalizedQueueSnapshot {
  const jobId = typeof snapshot.currentJobId === 'string' ? snapshot.currentJobId.trim() : '';
  let preserved: string | null = null;
  let staleCount = 0;
  const items = (Array.isArray(snapshot.items) ? snapshot.items : []).map((item) => {
    if (item?.status !== 'processing') return item;
    if (item.useModal === true && jobId !== '' && preserved === null) {
      preserved = jobId;
      return item;
    }
    staleCount += 1;
    return { ...item, status: 'stopped' as const, progress: 0 };
  });
  return { items, staleCount, currentJobId: preserved, preservedCloudJobId: preserved };
}

/**
 * Applies the interrupted-run rule to the stored record; writes only when
 * something changes and answers how many items it stopped.
 */
export function normalizeStaleProcessingOnStartup(): number {
  const state = getQueueState();
  const normalized = normalizeInterruptedQueueSnapshot({ items: state.items, currentJobId: state.currentJobId });
  const flagsSet = isStopRequested(state) || state.keepPartialFile !== false;
  const itemsSame =
    normalized.staleCount === 0 && normalized.items.every((item, index) => item === state.items[index]);
  if (itemsSame && normalized.currentJobId === state.currentJobId && !flagsSet) return 0;
  updateQueueState({
    items: normalized.items,
    currentJobId: normalized.currentJobId,
    ...STOP_CLEARED,
    keepPartialFile: false,
  });
  return normalized.staleCount;
}

/** The start-up line for a positive count of recovered items. */
export function recoveredItemsLine(count: number): string {
  return `[tavro] Recovered ${count} interrupted item${count === 1 ? '' : 's'} from previous session.`;
}

export function findProcessingItem(items: readonly QueueItem[]): QueueItem | undefined {
  return items.find((item) => item.status === 'processing');
}
