/**
 * The manual and periodic update, as the desktop shell's updater provides it. The page works
 * without one: it then shows no update controls and runs no checks.
 */

import { getShellApi } from '../../services/shell';

export type UpdateDownloadEvent =
  | { event: 'Started'; contentLength?: number | null }
  | { event: 'Progress'; chunkLength: number }
  | { event: 'Finished' };

export interface AvailableUpdate {
  version: string;
  downloadAndInstall(onEvent: (event: UpdateDownloadEvent) => void): Promise<void>;
}

export interface AppUpdater {
  /** The offered update, or null when the application is up to date. */
  check(): Promise<AvailableUpdate | null>;
  /** Restarts the application after an installed update. */
  relaunch(): Promise<void>;
  /** Whether this build can check for updates at all (it has an update key); assumed when absent. */
  configured?(): Promise<boolean>;
}

/** Whether the updater may be asked: false only when it says this build has no update key. */
export async function updatesConfigured(updater: AppUpdater): Promise<boolean> {
  return updater.configured ? updater.configured() : true;
}

/**
 * The shell's updater, or nothing outside the shell. The back end verifies the package's
 * signature before installing it and restarts the application itself once the install returned,
 * so `relaunch` has nothing left to ask for.
 */
export function shellAppUpdater(): AppUpdater | undefined {
  const updater = getShellApi()?.updater;
  if (!updater) return undefined;
  return {
    async check() {
      const metadata = await updater.check();
      if (!metadata) return null;
      return {
        version: metadata.version,
        downloadAndInstall: (onEvent) =>
          updater.downloadAndInstall(metadata.rid, (event) => {
            if (event.event === 'Started') onEvent({ event: 'Started', contentLength: event.data?.contentLength ?? null });
            else if (event.event === 'Progress') onEvent({ event: 'Progress', chunkLength: event.data?.chunkLength ?? 0 });
            else onEvent({ event: 'Finished' });
          }),
      };
    },
    relaunch: async () => undefined,
    configured: async () => (updater.configured ? Boolean(await updater.configured()) : true),
  };
}
