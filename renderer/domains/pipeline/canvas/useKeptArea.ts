/**
 * The area of the graph the canvas holds nodes for (see keptGraph), or null until the pane has a
 * size. The first view holds just what is in view, so that it is drawn as soon as can be; at the
 * idle moments after it the area reaches beyond the view on every side, a slice at a time, also
 * while a gesture is under way, so that a zoom out that follows a zoom in finds its nodes there.
 * While the view moves the area stays as it is until the view leaves it or a slice widens it;
 * when the view leaves it, the area is laid with its whole margin around both the view and the
 * view the gesture started from, so that a zoom in and back out again finds the nodes it started
 * with. Either way, of the nodes an area brings while the view moves, those the view reaches are
 * drawn at once and the others join gradually (see useJoinedGraph). Once the view rests, the area
 * is laid around it alone.
 */

import { useStoreApi, type ReactFlowState } from '@xyflow/react';
import { useCallback, useLayoutEffect, useState, useSyncExternalStore } from 'react';
import { aroundView, contains, union } from './keptGraph';
import { viewRect, type Rect } from './miniMapGeometry';
import type { ViewMotion } from './viewMotion';
import { whenIdle } from '../../../hooks/usePageIdle';

/** How far the area reaches beyond the view on each side, as a share of the view's size: a zoom out to half size stays within it. */
export const KEPT_MARGIN_SHARE = 0.5;
/** The longest the area waits for an idle moment to reach beyond the first view. */
const WIDEN_IDLE_LIMIT_MS = 1000;
/** In how many steps the area reaches out to its margin. */
const WIDEN_SLICES = 4;

/** The graph's area the pane shows, or null until the pane has a size. */
export const paneView = (state: ReactFlowState): Rect | null => (state.width > 0 && state.height > 0 ? viewRect(state.transform, state.width, state.height) : null);

export function useKeptArea(enabled: boolean, motion: ViewMotion): Rect | null {
  const store = useStoreApi();
  const [held] = useState(() => ({ area: null as Rect | null, listeners: new Set<() => void>() }));
  const subscribe = useCallback(
    (listener: () => void) => {
      held.listeners.add(listener);
      return () => held.listeners.delete(listener);
    },
    [held],
  );

  useLayoutEffect(() => {
    if (!enabled) return;
    let share = 0;
    // The view when it last rested (or the first view).
    let restView: Rect | null = null;
    let restWait: (() => void) | null = null;
    const lay = (view: Rect) => {
      held.area = restView ? union(aroundView(view, share), aroundView(restView, share)) : aroundView(view, share);
      for (const listener of [...held.listeners]) listener();
    };
    const layAround = (view: Rect) => {
      if (!motion.moving) restView = view;
      // A gesture that leaves the area takes in the whole margin, and the area keeps it from then on.
      else share = KEPT_MARGIN_SHARE;
      lay(view);
    };
    const follow = (state: ReactFlowState) => {
      const view = paneView(state);
      if (!view) return;
      if (!motion.moving) restView = view;
      if (!held.area || !contains(held.area, view)) layAround(view);
      if (motion.moving)
        restWait ??= motion.onRest(() => {
          restWait = null;
          const rested = paneView(store.getState());
          if (rested) layAround(rested);
        });
    };
    follow(store.getState());
    const unsubscribe = store.subscribe((state, previous) => {
      if (state.transform !== previous.transform || state.width !== previous.width || state.height !== previous.height) follow(state);
    });
    // The area reaches out a slice at a time, each at an idle moment of its own: the cards that
    // join with one slice are few, and during a gesture (one that starts right after the first
    // view, say) they join as the page has room (useJoinedGraph), around the view it started from.
    let cancelWiden = () => {};
    const widenWhenIdle = () => {
      cancelWiden = whenIdle(widen, { limitMs: WIDEN_IDLE_LIMIT_MS, fallbackMs: 0 });
    };
    const widen = () => {
      share = Math.min(KEPT_MARGIN_SHARE, share + KEPT_MARGIN_SHARE / WIDEN_SLICES);
      const view = paneView(store.getState());
      if (view) {
        if (!motion.moving) restView = view;
        lay(view);
      }
      if (share < KEPT_MARGIN_SHARE) widenWhenIdle();
    };
    widenWhenIdle();
    return () => {
      unsubscribe();
      cancelWiden();
      restWait?.();
      held.area = null;
    };
  }, [enabled, store, motion, held]);

  const area = useSyncExternalStore(subscribe, () => held.area);
  return enabled ? area : null;
}
