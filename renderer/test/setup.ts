import { promisify } from 'node:util';
import { afterAll, afterEach, vi } from 'vitest';
import { installNodeWindow } from './nodeWindow';

// Files run in plain Node unless they ask for jsdom (`// @vitest-environment jsdom`).
const hasDom = typeof document !== 'undefined';

if (!hasDom) installNodeWindow();

let cleanup: (() => void) | undefined;
let endPendingWork: (() => void) | undefined;

if (hasDom) {
  // The DOM matchers take about half a second to load, so plain Node files, which have no DOM
  // to match, go without them.
  await import('@testing-library/jest-dom/vitest');

  // jsdom lacks these; the UI kit reads them for colour scheme and scroll areas.
  if (!window.matchMedia) {
    window.matchMedia = (query: string): MediaQueryList =>
      ({
        matches: false,
        media: query,
        onchange: null,
        addListener: () => undefined,
        removeListener: () => undefined,
        addEventListener: () => undefined,
        removeEventListener: () => undefined,
        dispatchEvent: () => false,
      }) as MediaQueryList;
  }

  if (!('ResizeObserver' in window)) {
    class ResizeObserverStub {
      observe(): void {}
      unobserve(): void {}
      disconnect(): void {}
    }
    Object.assign(window, { ResizeObserver: ResizeObserverStub });
  }

  const testingLibrary = await import('@testing-library/react');
  // Each file gets a document of its own, while files that share their modules share one
  // `screen`, bound to the body of the document there was when it loaded: bind it to this one.
  Object.assign(testingLibrary.screen, testingLibrary.within(document.body));
  cleanup = testingLibrary.cleanup;
  // findBy… and waitFor wait this long: first renders of the UI kit are slow on a loaded 2-core machine.
  testingLibrary.configure({ asyncUtilTimeout: 10_000 });

  endPendingWork = cancelWhatTheFileLeftPending();
}

/**
 * The kit's transitions run as a chain (a frame, then another, then a timeout) that a test can end
 * in the middle of; what is still pending when the file's tests are over would run once its
 * document is closed and its window gone from the worker ("window is not defined", a read of a
 * closed document's location), an error the run blames on this file or a later one. Timeouts,
 * intervals and animation frames asked for while the file runs are followed; at its end those
 * still pending are cancelled and the worker gets its own timer functions back, as the next file
 * must find them.
 */
function cancelWhatTheFileLeftPending(): () => void {
  const own = {
    setTimeout: globalThis.setTimeout,
    clearTimeout: globalThis.clearTimeout,
    setInterval: globalThis.setInterval,
    clearInterval: globalThis.clearInterval,
    requestAnimationFrame: globalThis.requestAnimationFrame,
    cancelAnimationFrame: globalThis.cancelAnimationFrame,
  };
  const timeouts = new Set<ReturnType<typeof setTimeout>>();
  const intervals = new Set<ReturnType<typeof setInterval>>();
  const frames = new Set<number>();

  const followed = {
    setTimeout: Object.assign(
      (callback: (...args: unknown[]) => void, delay?: number, ...args: unknown[]) => {
        const handle = own.setTimeout(() => {
          timeouts.delete(handle);
          callback(...args);
        }, delay);
        timeouts.add(handle);
        return handle;
      },
      // util.promisify(setTimeout) keeps working as Node's does.
      { [promisify.custom]: (own.setTimeout as unknown as Record<symbol, unknown>)[promisify.custom] },
    ),
    clearTimeout: (handle?: ReturnType<typeof setTimeout> | number | string) => {
      timeouts.delete(handle as ReturnType<typeof setTimeout>);
      own.clearTimeout(handle);
    },
    setInterval: (callback: (...args: unknown[]) => void, delay?: number, ...args: unknown[]) => {
      const handle = own.setInterval(callback, delay, ...args);
      intervals.add(handle);
      return handle;
    },
    clearInterval: (handle?: ReturnType<typeof setInterval> | number | string) => {
      intervals.delete(handle as ReturnType<typeof setInterval>);
      own.clearInterval(handle);
    },
    requestAnimationFrame: (callback: FrameRequestCallback) => {
      const handle = own.requestAnimationFrame((time) => {
        frames.delete(handle);
        callback(time);
      });
      frames.add(handle);
      return handle;
    },
    cancelAnimationFrame: (handle: number) => {
      frames.delete(handle);
      own.cancelAnimationFrame(handle);
    },
  };
  Object.assign(globalThis, followed);

  return () => {
    for (const handle of timeouts) own.clearTimeout(handle);
    for (const handle of intervals) own.clearInterval(handle);
    for (const handle of frames) own.cancelAnimationFrame(handle);
    timeouts.clear();
    intervals.clear();
    frames.clear();
    Object.assign(globalThis, own);
  };
}

afterEach(() => {
  cleanup?.();
  window.localStorage.clear();
  window.sessionStorage.clear();
  delete window.__TAVRO_SHELL_INTERNALS__;
  delete window.__TAVRO_SHELL__;
});

// The fake clock of `vi.useFakeTimers` is made once per worker, at its first use, and fakes only
// the timer functions the global object had then: made here, it sees the window as the
// environment gives it, not one a test has added to (`requestIdleCallback`).
vi.useFakeTimers();
vi.useRealTimers();

// The window is the worker's global object, which outlives the file: what a file adds to it or
// replaces on it (`window.x = …`, `Object.assign(window, …)`) is taken back when the file ends.
const globalsAtStart = new Map(Reflect.ownKeys(globalThis).map((key) => [key, Object.getOwnPropertyDescriptor(globalThis, key)!]));

function restoreGlobals(): void {
  for (const key of Reflect.ownKeys(globalThis)) {
    if (!globalsAtStart.has(key)) Reflect.deleteProperty(globalThis, key);
  }
  for (const [key, start] of globalsAtStart) {
    const now = Object.getOwnPropertyDescriptor(globalThis, key);
    const same = now !== undefined && now.value === start.value && now.get === start.get && now.set === start.set;
    if (!same && start.configurable) Object.defineProperty(globalThis, key, start);
  }
}

// Files that share their modules (see vite.config.ts) each start where a fresh page would: every
// store unread, every cache empty, real timers and the globals and environment variables as
// they were. Mocked functions are restored before each test (restoreMocks).
afterAll(async () => {
  vi.useRealTimers();
  // Work the file set off that is about to settle (answers of a fake back end on their way, the
  // effects and lazy parts of a page that just closed) lands now, before the reset, rather than
  // in the next file's state: a few turns of the event loop.
  for (let turn = 0; turn < 10; turn++) await new Promise((resolve) => setTimeout(resolve, 0));
  vi.unstubAllGlobals();
  vi.unstubAllEnvs();
  restoreGlobals();
  // Imported now: a file that reset the modules (vi.resetModules) leaves stores and caches of a
  // newer load, kept by a newer copy of the registry.
  const { resetAllState } = await import('../utils/createCache');
  resetAllState();
  window.localStorage.clear();
  window.sessionStorage.clear();
  endPendingWork?.();
});
