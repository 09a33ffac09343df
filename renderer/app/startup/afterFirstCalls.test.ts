// @vitest-environment jsdom
// The main page's scripts load after the calls the page sent while its document was parsed have
// their answers, and never later than the limit.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ShellInternals } from '../../services/shell';
import { afterFirstCalls } from './afterFirstCalls';

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
  Reflect.deleteProperty(document, 'readyState');
});

function shellWith(settled?: () => Promise<void>): void {
  const internals: ShellInternals = { invoke: async () => null, convertFileSrc: (path) => path, ...(settled ? { settled } : {}) };
  window.__TAVRO_SHELL_INTERNALS__ = internals;
}

// Whether the wait has ended after `ms` more milliseconds.
async function endedAfter(wait: Promise<void>, ms: number): Promise<boolean> {
  let ended = false;
  void wait.then(() => {
    ended = true;
  });
  await vi.advanceTimersByTimeAsync(ms);
  return ended;
}

describe('the wait for the first calls', () => {
  it.each([
    ['no shell', () => undefined],
    ['a shell that cannot tell its calls', () => shellWith()],
    ['a shell with no call out', () => shellWith(() => Promise.resolve())],
  ])('ends one task after the document was parsed with %s', async (_name, install) => {
    install();
    expect(await endedAfter(afterFirstCalls(), 1)).toBe(true);
  });

  it('ends once the calls out have their answers', async () => {
    let answer = () => undefined as void;
    const settled = vi.fn(() => new Promise<void>((resolve) => (answer = resolve)));
    shellWith(settled);
    const wait = afterFirstCalls(50);
    expect(await endedAfter(wait, 20)).toBe(false);
    expect(settled).toHaveBeenCalledTimes(1);
    answer();
    expect(await endedAfter(wait, 0)).toBe(true);
  });

  it('ends at the limit when a call is never answered', async () => {
    shellWith(() => new Promise<void>(() => undefined));
    const wait = afterFirstCalls(50);
    expect(await endedAfter(wait, 40)).toBe(false);
    expect(await endedAfter(wait, 20)).toBe(true);
  });

  it('asks for the calls out only once the document has been parsed', async () => {
    Object.defineProperty(document, 'readyState', { value: 'interactive', configurable: true });
    const settled = vi.fn(() => Promise.resolve());
    shellWith(settled);
    const wait = afterFirstCalls(50);
    expect(await endedAfter(wait, 100)).toBe(false);
    expect(settled).not.toHaveBeenCalled();
    document.dispatchEvent(new Event('DOMContentLoaded'));
    expect(await endedAfter(wait, 1)).toBe(true);
    expect(settled).toHaveBeenCalledTimes(1);
  });
});
