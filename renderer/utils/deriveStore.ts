/**
 * A store derived from a part of another: it answers `derive(part)` for the part its source holds
 * now, the same object until that part changes (by identity), and tells its listeners only then.
 * The derived answer is remembered by the derived store itself, for the latest part only.
 */

import type { ReadableStore } from './useStore';

export function deriveStore<S, P, T>(source: ReadableStore<S>, part: (state: S) => P, derive: (part: P) => T): ReadableStore<T> {
  let latest: { part: P; answer: T } | null = null;
  const get = (): T => {
    const current = part(source.get());
    if (latest === null || !Object.is(latest.part, current)) latest = { part: current, answer: derive(current) };
    return latest.answer;
  };
  return {
    get,
    subscribe(listener) {
      let last = get();
      return source.subscribe(() => {
        const next = get();
        if (next === last) return;
        last = next;
        listener(next);
      });
    },
  };
}
