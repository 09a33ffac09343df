import { describe, expect, it, vi } from 'vitest';
import { createCache, resetAllState } from './createCache';
import { createStore } from './createStore';
import { deriveStore } from './deriveStore';

describe('createCache', () => {
  it('remembers, forgets and resets, telling listeners of each change', () => {
    const cache = createCache<string, number>();
    const heard = vi.fn();
    cache.subscribe(heard);
    expect(cache.remember('a', 1)).toBe(1);
    cache.remember('b', 2);
    expect([cache.get('a'), cache.has('b'), cache.size]).toEqual([1, true, 2]);
    cache.forget('a');
    cache.forget('a');
    expect([...cache.entries()]).toEqual([['b', 2]]);
    cache.reset();
    cache.reset();
    expect(cache.size).toBe(0);
    // Two remembers, one forget (the second found nothing), one reset (the second had nothing to empty).
    expect(heard).toHaveBeenCalledTimes(4);
  });

  it('remembers undefined as an answer of its own', () => {
    const cache = createCache<string, number | undefined>();
    cache.remember('a', undefined);
    expect([cache.has('a'), cache.get('a')]).toEqual([true, undefined]);
  });
});

describe('deriveStore', () => {
  it('answers the same object until its part changes, and tells listeners only then', () => {
    const source = createStore({ list: [1, 2, 3], other: 0 });
    const derive = vi.fn((list: number[]) => ({ total: list.reduce((a, b) => a + b, 0) }));
    const derived = deriveStore(source, (state) => state.list, derive);
    const first = derived.get();
    expect(first).toEqual({ total: 6 });
    const heard = vi.fn();
    derived.subscribe(heard);
    source.update({ other: 1 });
    expect(derived.get()).toBe(first);
    expect(heard).not.toHaveBeenCalled();
    source.update({ list: [4] });
    expect(heard).toHaveBeenCalledWith({ total: 4 });
    expect(derive).toHaveBeenCalledTimes(2);
  });
});

describe('resetAllState', () => {
  it('leaves every store unread, so that it loads again from storage, and empties every cache', () => {
    const store = createStore({ n: 1 }, { storageKey: 'reset-all-state' });
    const memory = createStore({ n: 1 });
    const cache = createCache<string, number>();
    store.update({ n: 2 });
    memory.update({ n: 3 });
    cache.remember('a', 1);
    const heard = vi.fn();
    store.subscribe(heard);
    window.localStorage.setItem('reset-all-state', JSON.stringify({ n: 5 }));
    resetAllState();
    expect([store.get(), memory.get(), cache.size]).toEqual([{ n: 5 }, { n: 1 }, 0]);
    expect(heard).not.toHaveBeenCalled();
    store.update({ n: 6 });
    expect(heard).toHaveBeenCalledWith({ n: 6 });
  });
});
