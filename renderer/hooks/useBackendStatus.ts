import { useEffect, useState } from 'react';
import { isAppPackaged, isDesktopShell } from '../frontendCommandBridge';

export type BackendStatus = 'checking' | 'connected' | 'unavailable';

/** Asks the back end once whether it answers; outside the desktop shell it is unavailable. */
export function useBackendStatus(): BackendStatus {
  const [status, setStatus] = useState<BackendStatus>(isDesktopShell ? 'checking' : 'unavailable');

  useEffect(() => {
    if (!isDesktopShell) return;
    let active = true;
    // The command answers true whenever the back end is reachable; the bridge
    // turns a failure into false.
    void isAppPackaged().then((packaged) => {
      if (active) setStatus(packaged === true ? 'connected' : 'unavailable');
    });
    return () => {
      active = false;
    };
  }, []);

  return status;
}
