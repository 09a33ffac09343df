/**
 * Every event the page listens to or emits through the desktop shell, with
 * the payload it carries. `listenEvent` and `emitEvent` take their names from
 * here, so a misspelt event name does not compile.
 */

import type { MarketplaceDownloadProgress } from './modelCommands';
import type { DependencyInstallProgress, StudioRunStageEventPayload } from './records';

/** The sign-in address shown when no browser could be opened. */
export interface SignInAddress {
  url: string;
  cause: string;
}

export interface PluginInstallProgress {
  plugin_id: string;
  phase: string;
  message: string;
}

export interface ShellEvents {
  // Job output and telemetry, from the back end (the cloud executor emits the processing ones too)
  'ffmpeg-log': unknown;
  'ffmpeg-progress': unknown;
  'python-log': unknown;
  'vspipe-log': unknown;
  'engine-build-stdout': unknown;
  'engine-build-stderr': unknown;
  'processing-stage': unknown;
  'processing-stats': unknown;
  'processing-log': unknown;
  close: unknown;
  'studio-run-stage': StudioRunStageEventPayload;

  // The queue run: the page asks to start or stop; the back end says when a stop has finished
  'start-queue-processing': undefined;
  'stop-queue-processing': undefined;
  'queue-processing-stopped': unknown;

  // Live preview streams
  'preview-stream-requested': unknown;
  'preview-stream-started': unknown;
  'preview-stream-ended': unknown;

  // Installs, downloads and sign-in
  'dep-install-progress': DependencyInstallProgress;
  'plugin-install-progress': PluginInstallProgress;
  'marketplace-download-progress': MarketplaceDownloadProgress;
  'sign-in-address': SignInAddress;

  // Files dropped on the window
  'file-dropped': { paths?: unknown };
}

export type EventName = keyof ShellEvents;

export const START_QUEUE_EVENT = 'start-queue-processing' satisfies EventName;
export const STOP_QUEUE_EVENT = 'stop-queue-processing' satisfies EventName;
export const QUEUE_STOPPED_EVENT = 'queue-processing-stopped' satisfies EventName;
export const MARKETPLACE_PROGRESS_EVENT = 'marketplace-download-progress' satisfies EventName;
