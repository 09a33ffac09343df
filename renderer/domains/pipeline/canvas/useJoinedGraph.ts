/**
 * The part of a large graph the canvas holds, joined gradually while the view moves (see
 * joiningNodes): at rest every node of the kept area joins at once; while a gesture is under way,
 * the nodes the view reaches join at once and the others a few at a time, each time the page has an
 * idle moment with room to spare, at the latest after a while, and all that are left once it rests.
 */

import { useStoreApi, type Edge } from '@xyflow/react';
import { useEffect, useMemo, useRef, useState } from 'react';
import type { CanvasNode } from './canvasGraph';
import { joinGradually, viewReaches, type JoinedGraph } from './joiningNodes';
import { paneView } from './useKeptArea';
import type { ViewMotion } from './viewMotion';

/** How many of the waiting nodes join at one idle moment while the view moves. */
const JOIN_PER_IDLE_MOMENT = 2;
/** The idle time a moment must have left for nodes to join in it while the view moves: a card's mount and its measure in the next frame. */
const JOIN_IDLE_ROOM_MS = 8;
/** The longest the waiting nodes wait for such a moment. */
const JOIN_WAIT_LIMIT_MS = 500;

export function useJoinedGraph(area: { nodes: CanvasNode[]; edges: Edge[] }, gradual: boolean, motion: ViewMotion): JoinedGraph {
  const store = useStoreApi();
  // Each turn lets the waiting nodes join again.
  const [turn, setTurn] = useState(0);
  const held = useRef<ReadonlySet<string>>(new Set());
  const lastTurn = useRef(turn);
  const joined = useMemo(() => {
    if (!gradual) return { ...area, waiting: [] };
    // While the view moves, a change of the area lets join only what the view reaches; the others
    // join at the turns that follow, each at an idle moment with room for them.
    const limit = !motion.moving ? Number.POSITIVE_INFINITY : turn !== lastTurn.current ? JOIN_PER_IDLE_MOMENT : 0;
    lastTurn.current = turn;
    const next = joinGradually(area, held.current, paneView(store.getState()), limit);
    held.current = new Set(next.nodes.map((node) => node.id));
    return next;
  }, [area, gradual, motion, store, turn]);

  useEffect(() => {
    if (joined.waiting.length === 0) return;
    let asked = false;
    const nextTurn = () => {
      if (asked) return;
      asked = true;
      setTurn((value) => value + 1);
    };
    let cancelIdle = () => {};
    const askIdle = () => {
      if (typeof window.requestIdleCallback !== 'function') {
        const timer = setTimeout(nextTurn, 0);
        cancelIdle = () => clearTimeout(timer);
        return;
      }
      const handle = window.requestIdleCallback(
        (deadline) => {
          if (motion.moving && !deadline.didTimeout && deadline.timeRemaining() < JOIN_IDLE_ROOM_MS) askIdle();
          else nextTurn();
        },
        { timeout: JOIN_WAIT_LIMIT_MS },
      );
      cancelIdle = () => window.cancelIdleCallback(handle);
    };
    askIdle();
    const restWait = motion.onRest(nextTurn);
    const unsubscribe = store.subscribe((state, previous) => {
      if (state.transform === previous.transform && state.width === previous.width && state.height === previous.height) return;
      const view = paneView(state);
      if (view && viewReaches(joined.waiting, view)) nextTurn();
    });
    return () => {
      asked = true;
      cancelIdle();
      restWait();
      unsubscribe();
    };
  }, [joined, motion, store]);

  return joined;
}
