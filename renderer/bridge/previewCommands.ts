/** The live preview's commands; both pass a failure on unchanged. */

import { invokeCommand } from '../frontendCommandBridge';

/** The id of the preview stream a running job publishes, if any. */
export function getActivePreviewStream(): Promise<string | null> {
  return invokeCommand('get_active_preview_stream');
}

/** The WebSocket address of the preview server. */
export function getPreviewWsUrl(): Promise<string> {
  return invokeCommand('get_preview_ws_url');
}

/** The preview commands by name, for clients that take a command invoker. */
export const PREVIEW_COMMANDS = {
  get_active_preview_stream: getActivePreviewStream,
  get_preview_ws_url: getPreviewWsUrl,
} as const;

export type PreviewCommandName = keyof typeof PREVIEW_COMMANDS;
