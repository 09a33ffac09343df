/** How the queue names an item's type and its output settings. */

import type { QueueItem } from './types';

export const QUEUE_ITEM_TYPE_LABELS: Record<string, string> = {
  interpolation: 'Interpolation',
  upscaling: 'Upscaling',
  restoration: 'Restoration',
  color_fix: 'Color Fix',
  chroma_key: 'Chroma Key',
  sharpening: 'Sharpening',
  pass_resize: 'Pass Resize',
  line_darken: 'Line Darken',
  temporal_fix: 'Temporal Fix',
  qtgmc: 'QTGMC Deinterlace',
  scene_detect: 'Scene Detect',
  warp_sharpen: 'Warp Sharpen',
  descale: 'Descale',
  custom: 'Custom',
};

export function getQueueItemOutputSettingsLabel(item: QueueItem): string {
  if (item.type === 'interpolation') return `${item.interpolationMultiplier || 2}x`;
  if (item.type === 'upscaling') return item.scale || '2x';
  if (item.type === 'pass_resize' && item.passResizeLongestEdge) return `${item.passResizeLongestEdge}px`;
  if (item.scale) return item.scale;
  return 'Default';
}
