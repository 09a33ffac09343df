/**
 * The live preview of the running job as the processing view uses it: the
 * canvas the preview draws into and the arrival times of its frames. The
 * preview client is a separate service that installs itself here; until it
 * does, no frame arrives and the view shows its stage timeline instead.
 */

import { useState } from 'react';
import { getSettings } from '../settings/settingsStore';
import { createStore } from '../../utils/createStore';

export interface PreviewStreamState {
  /** The callback ref of the canvas the preview draws into; stable for the stream's lifetime. */
  attachCanvas: (canvas: HTMLCanvasElement | null) => void;
  /** Arrival times of preview frames in milliseconds, oldest first; shortened in place by the FPS tick. */
  frameTimestamps: number[];
  hasReceivedFirstFrame: boolean;
  previewEnabled: boolean;
  previewStreamActive: boolean;
}

export type PreviewStreamHook = () => PreviewStreamState;

const ignoreCanvas = (): void => undefined;

function useNoPreviewStream(): PreviewStreamState {
  const [frameTimestamps] = useState<number[]>(() => []);
  return { attachCanvas: ignoreCanvas, frameTimestamps, hasReceivedFirstFrame: false, previewEnabled: getSettings().preview, previewStreamActive: false };
}

/** The preview client's hook, once provided. */
const provider = createStore<{ hook: PreviewStreamHook }>({ hook: useNoPreviewStream });

/** Lets the preview client provide the hook; call before the telemetry provider mounts. */
export function installPreviewStream(hook: PreviewStreamHook): void {
  provider.update({ hook });
}

export function usePreviewStream(): PreviewStreamState {
  return provider.get().hook();
}
