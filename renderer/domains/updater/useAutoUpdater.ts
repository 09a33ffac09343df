/**
 * The working window's update check: once 30 s after the frame mounts and every hour from the
 * mount, and the install the update notice starts. Check failures are logged and otherwise
 * silent; an install failure keeps the update offered so the user can try again.
 */

import { useCallback, useEffect, useRef, useState } from 'react';
import { shellAppUpdater, updatesConfigured, type AppUpdater } from './appUpdater';

export const FIRST_CHECK_DELAY_MS = 30_000;
export const CHECK_INTERVAL_MS = 3_600_000;

export interface UpdaterState {
  available: boolean;
  installing: boolean;
  progress: number;
  version?: string;
  error?: string;
}

export const INITIAL_UPDATER_STATE: UpdaterState = { available: false, installing: false, progress: 0 };

const errorText = (error: unknown): string => (error instanceof Error ? error.message : String(error));

export function useAutoUpdater(updater: AppUpdater | undefined = shellAppUpdater()): UpdaterState & { performUpdate: () => Promise<void> } {
  const [state, setState] = useState<UpdaterState>(INITIAL_UPDATER_STATE);
  const updaterRef = useRef(updater);
  updaterRef.current = updater;
  const stateRef = useRef(state);
  stateRef.current = state;

  const merge = useCallback((patch: Partial<UpdaterState>) => {
    setState((previous) => {
      const next = { ...previous, ...patch };
      stateRef.current = next;
      return next;
    });
  }, []);

  const check = useCallback(async () => {
    const source = updaterRef.current;
    if (!source) return;
    try {
      // A build without an update key makes no check.
      if (!(await updatesConfigured(source))) return;
      const update = await source.check();
      if (update) {
        console.log(`[Updater] New version available: ${update.version}`);
        merge({ available: true, version: update.version });
      } else {
        console.log('[Updater] App is up to date');
        merge({ available: false });
      }
    } catch (error) {
      console.error('[Updater] Error checking for updates:', error);
      merge({ error: errorText(error) });
    }
  }, [merge]);

  useEffect(() => {
    const first = setTimeout(() => void check(), FIRST_CHECK_DELAY_MS);
    const hourly = setInterval(() => void check(), CHECK_INTERVAL_MS);
    return () => {
      clearTimeout(first);
      clearInterval(hourly);
    };
  }, [check]);

  const performUpdate = useCallback(async () => {
    const source = updaterRef.current;
    if (!source || !stateRef.current.available) return;
    merge({ installing: true, progress: 0 });
    try {
      const update = await source.check();
      if (!update) {
        merge({ installing: false, available: false, progress: 0 });
        return;
      }
      let total = 0;
      let received = 0;
      await update.downloadAndInstall((event) => {
        if (event.event === 'Started') {
          total = event.contentLength ?? 0;
          received = 0;
          merge({ progress: 0 });
          console.log(`[Updater] Started downloading ${total} bytes`);
        } else if (event.event === 'Progress') {
          received += event.chunkLength;
          merge({ progress: total > 0 ? Math.round((received / total) * 100) : 0 });
          console.log(`[Updater] Downloaded ${received} of ${total}`);
        } else {
          merge({ progress: 100 });
          console.log('[Updater] Download finished');
        }
      });
      console.log('[Updater] Update installed successfully, relaunching...');
      merge({ installing: false, available: false, progress: 0 });
      await source.relaunch();
    } catch (error) {
      console.error('[Updater] Error installing update:', error);
      merge({ installing: false, progress: 0, error: errorText(error) });
    }
  }, [merge]);

  return { ...state, performUpdate };
}
