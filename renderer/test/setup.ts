import { afterEach } from 'vitest';
import { installNodeWindow } from './nodeWindow';

// Files run in plain Node unless they ask for jsdom (`// @vitest-environment jsdom`).
const hasDom = typeof document !== 'undefined';

if (!hasDom) installNodeWindow();

let cleanup: (() => void) | undefined;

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
  cleanup = testingLibrary.cleanup;
  // findBy… and waitFor wait this long: first renders of the UI kit are slow on a loaded 2-core machine.
  testingLibrary.configure({ asyncUtilTimeout: 10_000 });
}

afterEach(() => {
  cleanup?.();
  window.localStorage.clear();
  window.sessionStorage.clear();
  delete window.__TAVRO_SHELL_INTERNALS__;
  delete window.__TAVRO_SHELL__;
});
