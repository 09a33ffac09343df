/**
 * Every event the page listens to or emits through the desktop shell, with
 * the payload it carries. `listenEvent` and `emitEvent` take their names from
 * here, so a misspelt event name does not compile.
 */

import type { CloudRunStats, DependencyInstallProgress, MarketplaceDownloadProgress, ProcessingStage, StudioRunStageEventPayload, SystemStatsRecord } from './records';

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

export interface PreviewStreamNamed {
  streamId: string;
}

export interface PreviewStreamRequested extends PreviewStreamNamed {
  /** The WebSocket address that serves the stream's pictures. */
  wsUrl: string;
}

export interface ShellEvents {
  // Job output and telemetry. A log event carries one line of a child's output, or several
  // joined with line feeds; a line may be a JSON object (progress, job id, completion).
  'ffmpeg-log': string;
  /** FFmpeg's `-progress` lines, relayed to the integration clients by the back end. */
  'ffmpeg-progress': string;
  'python-log': string;
  'vspipe-log': string;
  /** The engine builder's (trtexec) output, line by line. */
  'engine-build-stdout': string;
  'engine-build-stderr': string;
  /** A cloud run's stage, from the cloud executor. */
  'processing-stage': ProcessingStage;
  /** The machine's load once a second from the back end's monitor, or a cloud run's counters. */
  'processing-stats': SystemStatsRecord | CloudRunStats;
  /** A cloud run's completion line: JSON text of `{ type: 'completion', jobId, outputPath }`. */
  'processing-log': string;
  /** A job's end, without a payload. */
  close: undefined;
  'studio-run-stage': StudioRunStageEventPayload;

  // The queue run: the page asks to start or stop; the back end says when a stop has finished
  'start-queue-processing': undefined;
  'stop-queue-processing': undefined;
  /** The stop's report ("Killed N app-owned process(es) …"), or "Error: <cause>". */
  'queue-processing-stopped': string;

  // Live preview streams: the stream's id, and where its pictures are served
  'preview-stream-requested': PreviewStreamRequested;
  'preview-stream-started': PreviewStreamNamed;
  'preview-stream-ended': PreviewStreamNamed;

  // Installs, downloads and sign-in
  'dep-install-progress': DependencyInstallProgress;
  'plugin-install-progress': PluginInstallProgress;
  'marketplace-download-progress': MarketplaceDownloadProgress;
  'sign-in-address': SignInAddress;

  // Files dropped on the window
  'file-dropped': { paths: string[] };
}

export type EventName = keyof ShellEvents;

export const START_QUEUE_EVENT = 'start-queue-processing' satisfies EventName;
export const STOP_QUEUE_EVENT = 'stop-queue-processing' satisfies EventName;
export const QUEUE_STOPPED_EVENT = 'queue-processing-stopped' satisfies EventName;
export const MARKETPLACE_PROGRESS_EVENT = 'marketplace-download-progress' satisfies EventName;
