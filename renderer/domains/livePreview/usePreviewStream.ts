/**
 * The live-preview hook for the processing telemetry: a LivePreviewClient over the desktop shell's
 * events and commands, the preview socket and the canvas the processing page attaches.
 */

import { useCallback, useEffect, useRef, useState } from 'react';
import { PREVIEW_COMMANDS } from '../../bridge/previewCommands';
import { installPreviewStream, type PreviewStreamState } from './previewStream';
import { getSettings } from '../settings/settingsStore';
import { listenEvent } from '../../services/shell';
import { LivePreviewClient, type DecodedPicture, type LivePreviewDeps, type PreviewFlags } from './livePreviewClient';

function previewRequested(): boolean {
  const box = document.getElementById('preview-check');
  if (box instanceof HTMLInputElement) return box.checked;
  return getSettings().preview;
}

/** The page's own WebSocket, image decoding, animation frames and clock. */
export const browserPreviewDeps: LivePreviewDeps = {
  listen: (event, handler) => listenEvent(event, (e) => handler(e.payload)),
  invoke: (command) => PREVIEW_COMMANDS[command](),
  createSocket: (url) => new WebSocket(url),
  requestFrame: (callback) => {
    window.requestAnimationFrame(() => callback());
  },
  decodeJpeg: (jpeg) => createImageBitmap(new Blob([jpeg as BlobPart], { type: 'image/jpeg' })),
  drawPicture: (canvas, picture) => {
    const context = canvas.getContext('2d', { alpha: false, desynchronized: true });
    context?.drawImage(picture as unknown as CanvasImageSource, 0, 0);
  },
  now: () => Date.now(),
  previewRequested,
};

export function usePreviewStream(deps: LivePreviewDeps = browserPreviewDeps): PreviewStreamState {
  const canvas = useRef<HTMLCanvasElement | null>(null);
  const attachCanvas = useCallback((node: HTMLCanvasElement | null) => {
    canvas.current = node;
  }, []);
  const timestamps = useRef<number[]>([]);
  const [flags, setFlags] = useState<PreviewFlags>({
    previewStreamActive: false,
    previewEnabled: false,
    hasReceivedFirstFrame: false,
  });

  useEffect(() => {
    const client = new LivePreviewClient(deps, {
      canvas: () => canvas.current,
      frameTimestamps: timestamps.current,
      setFlags: (update) =>
        setFlags((previous) => {
          const next = { ...previous, ...update };
          return next.previewStreamActive === previous.previewStreamActive &&
            next.previewEnabled === previous.previewEnabled &&
            next.hasReceivedFirstFrame === previous.hasReceivedFirstFrame
            ? previous
            : next;
        }),
    });
    client.start();
    return () => client.stop();
  }, [deps]);

  return { attachCanvas, frameTimestamps: timestamps.current, ...flags };
}

/** Makes the processing telemetry use this client; call once before the telemetry provider mounts. */
export function installLivePreview(): void {
  installPreviewStream(() => usePreviewStream());
}

export type { DecodedPicture };
