/**
 * A page whose code loads on first use. Once its code has arrived (after the
 * idle preload, or an earlier opening) the page draws in the same pass as the
 * rest of the window, like a page loaded with the window; before that it waits
 * in the nearest Suspense boundary.
 */

import { createElement, lazy, useState, type ComponentType } from 'react';

/** A page's module: the page, and what starts as the window switches to it (its first requests, say). */
export interface PageModule<P extends object> {
  default: ComponentType<P>;
  opening?: () => void;
}

export interface LoadablePage<P extends object> {
  Page: ComponentType<P>;
  /** Starts loading the code, once; the answer settles when it has arrived. */
  load: () => Promise<unknown>;
  /** Runs the page's `opening` as the window switches to it, once its code has arrived. */
  open: () => void;
}

export function loadablePage<P extends object>(load: () => Promise<PageModule<P>>): LoadablePage<P> {
  let loaded: PageModule<P> | null = null;
  let loading: Promise<PageModule<P>> | null = null;
  const loadOnce = () =>
    (loading ??= load().then(
      (module) => {
        loaded = module;
        return module;
      },
      (error: unknown) => {
        // A failed load is tried again at the next opening.
        loading = null;
        throw error;
      },
    ));
  const Waiting = lazy(loadOnce);
  function Page(props: P) {
    // Chosen once per mount: a page that mounted while waiting is not drawn anew when its code arrives.
    const [shown] = useState(() => ({ component: loaded?.default ?? Waiting }));
    return createElement(shown.component as ComponentType<P>, props);
  }
  return { Page, load: loadOnce, open: () => loaded?.opening?.() };
}
