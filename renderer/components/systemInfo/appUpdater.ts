/**
 * The manual update the settings page offers, as the desktop shell's updater
 * provides it. The page works without one: it then shows no update controls.
 */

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
}
