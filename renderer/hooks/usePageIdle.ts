/** Whether the page has been idle once since it opened: what is not needed for the first frame waits for it. */

import { useEffect, useState } from 'react';

/**
 * Runs `work` when the page is next idle, at the latest after `limitMs` (half a second unless
 * given); where the browser tells no idle moments, after `fallbackMs`. The answer cancels it.
 */
export function whenIdle(work: () => void, { limitMs = 500, fallbackMs = 100 }: { limitMs?: number; fallbackMs?: number } = {}): () => void {
  if (typeof window.requestIdleCallback === 'function') {
    const handle = window.requestIdleCallback(work, { timeout: limitMs });
    return () => window.cancelIdleCallback(handle);
  }
  const timer = setTimeout(work, fallbackMs);
  return () => clearTimeout(timer);
}

/**
 * Whether the page has been idle once since it opened; with `ready`, since `ready` was first true
 * (a page waiting on its first answers passes false until they are drawn, so that the work waiting
 * for an idle moment does not take the moments spent waiting on them).
 */
export function usePageIdle(ready = true): boolean {
  const [idle, setIdle] = useState(false);
  useEffect(() => (ready && !idle ? whenIdle(() => setIdle(true)) : undefined), [ready, idle]);
  return idle;
}
