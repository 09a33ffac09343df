import { useEffect, useState } from 'react';
import { isDesktopShell } from '../frontendCommandBridge';
import { listenEvent, type Unlisten } from '../services/shell';

function payloadText(payload: unknown): string {
  if (typeof payload === 'string') return payload;
  try {
    return JSON.stringify(payload) ?? String(payload);
  } catch {
    return String(payload);
  }
}

/**
 * Texts of the payloads of one back-end event, in arrival order. Only the
 * newest `limit` texts are kept.
 */
export function useShellEventLog(eventName: string, limit = 500): string[] {
  const [lines, setLines] = useState<string[]>([]);

  useEffect(() => {
    if (!isDesktopShell) return;
    let active = true;
    let unlisten: Unlisten | undefined;

    listenEvent(eventName, ({ payload }) => {
      if (!active) return;
      const text = payloadText(payload);
      setLines((previous) => {
        const next = [...previous, text];
        return next.length > limit ? next.slice(next.length - limit) : next;
      });
    })
      .then((stop) => {
        if (active) unlisten = stop;
        else stop();
      })
      .catch((error: unknown) => console.error(`Failed to listen to ${eventName}:`, error));

    return () => {
      active = false;
      unlisten?.();
    };
  }, [eventName, limit]);

  return lines;
}
