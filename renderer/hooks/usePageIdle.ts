/** Whether the page has been idle once since it opened: what is not needed for the first frame waits for it. */

import { useEffect, useState } from 'react';

export function usePageIdle(): boolean {
  const [idle, setIdle] = useState(false);
  useEffect(() => {
    const done = () => setIdle(true);
    if (typeof window.requestIdleCallback === 'function') {
      const handle = window.requestIdleCallback(done, { timeout: 500 });
      return () => window.cancelIdleCallback(handle);
    }
    const timer = setTimeout(done, 100);
    return () => clearTimeout(timer);
  }, []);
  return idle;
}
