/** Whether the canvas's view is moving (a pan or zoom in progress), and who waits for it to rest. */

import { createContext } from "react";

export interface ViewMotion {
  moving: boolean;
  /** Calls `listener` once, when the view next rests; returns a function that cancels it. */
  onRest(listener: () => void): () => void;
  start(): void;
  rest(): void;
}

export function createViewMotion(): ViewMotion {
  const waiting = new Set<() => void>();
  const motion: ViewMotion = {
    moving: false,
    onRest(listener) {
      waiting.add(listener);
      return () => waiting.delete(listener);
    },
    start() {
      motion.moving = true;
    },
    rest() {
      motion.moving = false;
      const listeners = [...waiting];
      waiting.clear();
      for (const listener of listeners) listener();
    },
  };
  return motion;
}

/** A canvas that never moves, for a node drawn outside one. */
export const ViewMotionContext = createContext<ViewMotion>(createViewMotion());
