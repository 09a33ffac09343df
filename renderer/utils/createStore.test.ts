import { afterEach, describe, expect, it, vi } from 'vitest';
import { createStore } from './createStore';

interface Sample {
  name: string;
  count: number;
  nested: { a: number };
}

const KEY = 'tavro-test-store';
const defaults = (): Sample => ({ name: 'x', count: 1, nested: { a: 1 } });

function stored(): unknown {
  const text = window.localStorage.getItem(KEY);
  return text === null ? null : JSON.parse(text);
}

afterEach(() => {
  vi.restoreAllMocks();
});

describe('createStore load', () => {
  it.each([
    ['absent', null],
    ['the text null', 'null'],
    ['a bare number', '42'],
    ['text that is not JSON', '{not json'],
    ['an empty object', '{}'],
  ])('starts from the defaults and rewrites storage when it holds %s', (_label, text) => {
    if (text !== null) window.localStorage.setItem(KEY, text);
    const store = createStore(defaults(), { storageKey: KEY });
    expect(store.get()).toEqual(defaults());
    expect(stored()).toEqual(defaults());
  });

  it.each([
    ['absent', null],
    ['the text null', 'null'],
    ['a bare number', '7'],
    ['an empty object', '{}'],
  ])('runs the migration once when storage holds %s, over the defaults', (_label, text) => {
    if (text !== null) window.localStorage.setItem(KEY, text);
    const migrate = vi.fn(() => ({ count: 5 }));
    const store = createStore(defaults(), { storageKey: KEY, migrate });
    expect(store.get()).toEqual({ ...defaults(), count: 5 });
    store.update({ name: 'y' });
    store.get();
    expect(migrate).toHaveBeenCalledTimes(1);
    expect(stored()).toEqual({ ...defaults(), count: 5, name: 'y' });
  });

  it('does not migrate when storage holds members, and keeps members the defaults lack', () => {
    window.localStorage.setItem(KEY, JSON.stringify({ count: 9, legacy: true, nested: { b: 2 } }));
    const migrate = vi.fn(() => ({ count: 5 }));
    const store = createStore(defaults(), { storageKey: KEY, migrate });
    // Nested values are taken whole, not merged member by member.
    expect(store.get()).toEqual({ name: 'x', count: 9, legacy: true, nested: { b: 2 } });
    expect(migrate).not.toHaveBeenCalled();
    expect(stored()).toEqual({ name: 'x', count: 9, legacy: true, nested: { b: 2 } });
  });

  it('a migration answering nothing leaves the defaults', () => {
    const store = createStore(defaults(), { storageKey: KEY, migrate: () => undefined });
    expect(store.get()).toEqual(defaults());
  });

  it('reads nothing from storage before first use', () => {
    const getItem = vi.spyOn(Storage.prototype, 'getItem');
    createStore(defaults(), { storageKey: KEY });
    expect(getItem).not.toHaveBeenCalled();
  });
});

describe('createStore update', () => {
  it.each<[string, Partial<Sample & { ratio: number }>, Partial<Sample & { ratio: number }>]>([
    ['an empty patch', {}, {}],
    ['equal texts and numbers', { name: 'x', count: 1 }, {}],
    ['NaN over NaN', { ratio: Number.NaN }, { ratio: Number.NaN }],
  ])('%s changes nothing, writes nothing and tells nobody', (_label, patch, initial) => {
    const store = createStore<Sample & { ratio: number }>({ ...defaults(), ratio: 0, ...initial }, { storageKey: KEY });
    const before = store.get();
    const listener = vi.fn();
    store.subscribe(listener);
    const setItem = vi.spyOn(Storage.prototype, 'setItem');
    store.update(patch);
    expect(listener).not.toHaveBeenCalled();
    expect(setItem).not.toHaveBeenCalled();
    expect(store.get()).toBe(before);
  });

  it.each<[string, Partial<Sample & { zero: number }>]>([
    ['-0 over +0', { zero: -0 }],
    ['an equal but different object', { nested: { a: 1 } }],
  ])('%s counts as a change', (_label, patch) => {
    const store = createStore<Sample & { zero: number }>({ ...defaults(), zero: 0 }, { storageKey: KEY });
    const listener = vi.fn();
    store.subscribe(listener);
    store.update(patch);
    expect(listener).toHaveBeenCalledTimes(1);
  });

  it('makes a fresh record, writes the whole record and tells subscribers before returning', () => {
    const store = createStore(defaults(), { storageKey: KEY });
    const before = store.get();
    const seen: Sample[] = [];
    store.subscribe((state) => seen.push(state));
    store.update({ count: 2 });
    const after = store.get();
    expect(after).not.toBe(before);
    expect(before.count).toBe(1);
    expect(seen).toEqual([after]);
    expect(stored()).toEqual({ ...defaults(), count: 2 });
  });

  it('keeps a change made with persist false in memory until the next persisted write', () => {
    const store = createStore(defaults(), { storageKey: KEY });
    const listener = vi.fn();
    store.subscribe(listener);
    store.update({ count: 3 }, { persist: false });
    expect(listener).toHaveBeenCalledTimes(1);
    expect(stored()).toEqual(defaults());
    store.update({ name: 'z' });
    expect(stored()).toEqual({ ...defaults(), count: 3, name: 'z' });
  });

  it('reports a refused write, still updates memory and tells subscribers', () => {
    const store = createStore(defaults(), { storageKey: KEY });
    store.get();
    const failure = new DOMException('full', 'QuotaExceededError');
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw failure;
    });
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const listener = vi.fn();
    store.subscribe(listener);
    store.update({ count: 4 });
    expect(consoleError).toHaveBeenCalledWith(`[Store:${KEY}] Failed to persist`, failure);
    expect(store.get().count).toBe(4);
    expect(listener).toHaveBeenCalledWith(expect.objectContaining({ count: 4 }));
  });
});

describe('createStore subscribers', () => {
  it('completes a nested update before the outer notification reaches later subscribers', () => {
    const store = createStore(defaults());
    const calls: string[] = [];
    store.subscribe((state) => {
      calls.push(`first:${state.count}`);
      if (state.count === 2) store.update({ count: 3 });
    });
    store.subscribe((state) => calls.push(`second:${state.count}`));
    store.update({ count: 2 });
    expect(calls).toEqual(['first:2', 'first:3', 'second:3', 'second:2']);
    expect(store.get().count).toBe(3);
  });

  it('calls a subscriber added during a notification in that same notification', () => {
    const store = createStore(defaults());
    const late = vi.fn();
    store.subscribe(() => {
      store.subscribe(late);
    });
    store.update({ count: 2 });
    expect(late).toHaveBeenCalledWith(expect.objectContaining({ count: 2 }));
  });

  it('keeps each function once and stops calling it after removal', () => {
    const store = createStore(defaults());
    const listener = vi.fn();
    store.subscribe(listener);
    const remove = store.subscribe(listener);
    store.update({ count: 2 });
    remove();
    store.update({ count: 3 });
    expect(listener).toHaveBeenCalledTimes(1);
  });
});

describe('createStore reset', () => {
  it('tells subscribers and writes even when the record already equals the defaults', () => {
    const store = createStore(defaults(), { storageKey: KEY });
    store.get();
    window.localStorage.removeItem(KEY);
    const listener = vi.fn();
    store.subscribe(listener);
    store.reset();
    expect(listener).toHaveBeenCalledWith(defaults());
    expect(stored()).toEqual(defaults());
  });

  it('puts back a copy of the defaults, not the defaults object itself', () => {
    const initial = defaults();
    const store = createStore(initial);
    store.update({ count: 8 });
    store.reset();
    expect(store.get()).toEqual(initial);
    expect(store.get()).not.toBe(initial);
  });

  it('never touches web storage without a key', () => {
    const getItem = vi.spyOn(Storage.prototype, 'getItem');
    const setItem = vi.spyOn(Storage.prototype, 'setItem');
    const store = createStore(defaults());
    store.get();
    store.update({ count: 2 });
    store.reset();
    expect(getItem).not.toHaveBeenCalled();
    expect(setItem).not.toHaveBeenCalled();
  });
});
