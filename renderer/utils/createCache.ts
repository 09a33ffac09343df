/**
 * The store primitive for remembered answers: values by key, each kept until it is forgotten or
 * the cache is reset. A lookup and a remember take constant time, for caches read on hot paths,
 * where a store record copied on every change would cost too much. Listeners hear of every
 * change, as a store's do.
 */

export interface Cache<K, V> {
  /** The value remembered for `key`, or undefined. */
  get(key: K): V | undefined;
  has(key: K): boolean;
  /** Remembers `value` for `key` and answers it. */
  remember(key: K, value: V): V;
  forget(key: K): void;
  /** The entries now, oldest first. */
  entries(): IterableIterator<[K, V]>;
  readonly size: number;
  subscribe(listener: () => void): () => void;
  /** Forgets everything. */
  reset(): void;
}

function newCache<K, V>(): Cache<K, V> {
  const values = new Map<K, V>();
  const listeners = new Set<() => void>();
  const notify = () => {
    for (const listener of listeners) listener();
  };
  return {
    get: (key) => values.get(key),
    has: (key) => values.has(key),
    remember(key, value) {
      values.set(key, value);
      if (listeners.size > 0) notify();
      return value;
    },
    forget(key) {
      if (values.delete(key)) notify();
    },
    entries: () => values.entries(),
    get size() {
      return values.size;
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
    reset() {
      if (values.size === 0) return;
      values.clear();
      notify();
    },
  };
}

/**
 * Every store and cache made so far, held weakly: one made for a view (the studio's playback
 * controller makes a store per mount) lives only as long as that view. Each keeps its own way
 * back to the start under `toStart`.
 */
const toStart = Symbol('toStart');
const resettable = newCache<WeakRef<object>, true>();

/** Keeps `reset` as the way `owner` goes back to its start, for `resetAllState`. */
export function registerReset(owner: object, reset: () => void): void {
  Object.defineProperty(owner, toStart, { value: reset });
  resettable.remember(new WeakRef(owner), true);
  // The references of owners gone are let go of as the table doubles: in all, a constant cost a registration.
  const size = resettable.size;
  if (size >= 64 && (size & (size - 1)) === 0) {
    for (const [ref] of [...resettable.entries()]) if (ref.deref() === undefined) resettable.forget(ref);
  }
}

/**
 * Every store and cache made so far goes back to its start, as on a fresh page: for code that
 * outlives one page (test files that share their modules).
 */
export function resetAllState(): void {
  for (const [ref] of resettable.entries()) (ref.deref() as { [toStart]?: () => void } | undefined)?.[toStart]?.();
}

export function createCache<K, V>(): Cache<K, V> {
  const cache = newCache<K, V>();
  registerReset(cache, () => cache.reset());
  return cache;
}
