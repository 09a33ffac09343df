/**
 * The one way a component follows a store: `useStore(store, select)` answers
 * the selected part of the store's record and re-renders when that part
 * changes. `select` must answer a part of the record (or a primitive), not a
 * new object on every call.
 */

import { useSyncExternalStore } from 'react';

/** What a component may do with a store: read it and follow it. */
export interface ReadableStore<T> {
  get(): T;
  subscribe(listener: (state: T) => void): () => void;
}

export function useStore<T>(store: ReadableStore<T>): T;
export function useStore<T, S>(store: ReadableStore<T>, select: (state: T) => S): S;
export function useStore<T, S>(store: ReadableStore<T>, select?: (state: T) => S): T | S {
  const read = () => (select ? select(store.get()) : store.get());
  return useSyncExternalStore(store.subscribe, read, read);
}
