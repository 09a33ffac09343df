/**
 * Small reactive store: one record, merged partial updates, synchronous
 * notification in subscription order, and an optional mirror of the whole
 * record in web storage under one key.
 */

import { registerReset } from './createCache';

export type StoreListener<T> = (state: T) => void;

export interface StoreOptions<T> {
  /** Web-storage key of the record; without it the store lives in memory only. */
  storageKey?: string;
  /**
   * Runs at most once, at the first load, when storage holds nothing usable
   * under the key. Its answer takes the place of the stored part.
   */
  migrate?: () => Partial<T> | null | undefined | void;
}

export interface UpdateOptions {
  /** `false` keeps the change in memory only. */
  persist?: boolean;
}

export interface Store<T extends object> {
  get(): T;
  update(patch: Partial<T>, options?: UpdateOptions): void;
  subscribe(listener: StoreListener<T>): () => void;
  reset(): void;
}

function getWebStorage(): Storage | null {
  try {
    return typeof window !== 'undefined' && window.localStorage ? window.localStorage : null;
  } catch {
    // Access itself throws when storage is switched off.
    return null;
  }
}

/** Reads the stored part; anything unusable (absent, bad JSON, null, non-object) is nothing. */
function readStored(key: string): Record<string, unknown> | null {
  let text: string | null;
  try {
    text = getWebStorage()?.getItem(key) ?? null;
  } catch {
    return null;
  }
  if (text === null) return null;
  try {
    const value: unknown = JSON.parse(text);
    if (value === null || typeof value !== 'object') return null;
    return value as Record<string, unknown>;
  } catch {
    return null;
  }
}

function hasMembers(value: object): boolean {
  return Object.keys(value).length > 0;
}

export function createStore<T extends object>(defaults: T, options: StoreOptions<T> = {}): Store<T> {
  const { storageKey, migrate } = options;
  let cached: T | null = null;
  const listeners = new Set<StoreListener<T>>();

  const persist = (state: T): void => {
    if (storageKey === undefined) return;
    try {
      const storage = getWebStorage();
      if (!storage) throw new Error('web storage is not available');
      storage.setItem(storageKey, JSON.stringify(state));
    } catch (error) {
      console.error(`[Store:${storageKey}] Failed to persist`, error);
    }
  };

  const notify = (state: T): void => {
    // A Set iterates entries added during iteration, so a listener added
    // while notifying is called in the same round.
    for (const listener of listeners) listener(state);
  };

  const load = (): T => {
    let stored: Partial<T> | null = null;
    if (storageKey !== undefined) {
      stored = readStored(storageKey) as Partial<T> | null;
      if ((stored === null || !hasMembers(stored)) && migrate) {
        const migrated = migrate();
        if (migrated !== undefined && migrated !== null) stored = migrated;
      }
    }
    const record = { ...defaults, ...(stored ?? {}) } as T;
    persist(record);
    return record;
  };

  const get = (): T => {
    if (cached === null) cached = load();
    return cached;
  };

  const update = (patch: Partial<T>, updateOptions: UpdateOptions = {}): void => {
    const current = get();
    const keys = Object.keys(patch) as (keyof T)[];
    const changes = keys.some((key) => !Object.is(current[key], patch[key]));
    if (!changes) return;
    const next = { ...current, ...patch } as T;
    cached = next;
    if (updateOptions.persist !== false) persist(next);
    notify(next);
  };

  const subscribe = (listener: StoreListener<T>): (() => void) => {
    listeners.add(listener);
    return () => {
      listeners.delete(listener);
    };
  };

  const reset = (): void => {
    const fresh = { ...defaults };
    cached = fresh;
    persist(fresh);
    notify(fresh);
  };

  const store = { get, update, subscribe, reset };
  // Back to the start is back to unread: the next read loads the record again, from web storage
  // when the store has a key. Listeners stay subscribed and hear nothing.
  registerReset(store, () => {
    cached = null;
  });
  return store;
}
