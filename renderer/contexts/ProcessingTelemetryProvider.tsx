import { useEffect, type ReactNode } from 'react';
import { isDesktopShell } from '../frontendCommandBridge';
import { listenEvent, type Unlisten } from '../services/shell';
import { appendTerminalLog } from '../stores/terminalStore';

/**
 * Holds the processing telemetry of the working window. It forwards each
 * "ffmpeg-log" text to the terminal log as it arrives, unchanged, also while
 * the processing view has not been loaded.
 */
export function ProcessingTelemetryProvider({ children }: { children: ReactNode }) {
  useEffect(() => {
    if (!isDesktopShell) return;
    let active = true;
    let unlisten: Unlisten | undefined;
    listenEvent('ffmpeg-log', ({ payload }) => {
      if (active && typeof payload === 'string') appendTerminalLog(payload);
    })
      .then((stop) => {
        if (active) unlisten = stop;
        else stop();
      })
      .catch((error: unknown) => console.error('Failed to listen to ffmpeg-log:', error));
    return () => {
      active = false;
      unlisten?.();
    };
  }, []);
  return <>{children}</>;
}
