/**
 * Rules owned by neighbouring parts (effect catalog, encoder rules, live
 * preview, model registry) in the form the queue run reads them.
 */

import { getSettings } from '../../settings/settingsStore';
import type { EncoderSettings, PreviewHdrMode, QueueItem } from '../queue/types';

export { buildEffectParams } from '../effects/effectParams';
export { normalizeInterpolationRouting, interpolationCommandForEngine } from '../effects/interpolationRouting';
export { shouldSdrExpandToHdr10, legacyContainerDotFromEncoderSettings, normalizeCloudEncoding } from '../encoding/encoderCompat';

/** The live preview's HDR handling for an item: its own, its encoder settings', the user's, else "off". */
export function resolvePreviewHdrMode(item?: Pick<QueueItem, 'previewHdrMode' | 'encoderSettings'> | null): PreviewHdrMode {
  return item?.previewHdrMode ?? item?.encoderSettings?.previewHdrMode ?? getSettings().previewHdrMode ?? 'off';
}

/** How many passes of the model's native scale reach the requested scale. */
export function getUpscaleCascadePasses(model: string | null | undefined, scale: string | null | undefined): number {
  const requested = parseInt(String(scale ?? '').replace(/x/i, ''), 10);
  if (!Number.isFinite(requested) || requested <= 1) return 1;
  const lower = String(model ?? '').toLowerCase();
  const native = lower.includes('4x') ? 4 : lower.includes('3x') ? 3 : 2;
  if (requested <= native) return 1;
  return Math.ceil(Math.log(requested) / Math.log(native) - 1e-9);
}

export type { EncoderSettings };
