/** The expected output frame total of an interpolation job. */

import { firstNumber, fetchMediaFacts } from '../queue/mediaFacts';
import type { QueueItem } from '../queue/types';
import { updateProgressState } from '../telemetry/progressStore';
import type { OldFormatItem } from './legacyAdapter';

export async function probeAndUpdateInterpolationFrameCount(item: OldFormatItem, queueItem: QueueItem): Promise<number> {
  let fps = item.fps || 0;
  const multiplier = queueItem.interpolationMultiplier ? queueItem.interpolationMultiplier : 2;
  let duration = item.duration || 0;
  if (duration === 0 || !item.fps) {
    try {
      const facts = await fetchMediaFacts(item.file || item.inputVideo || item.input || '');
      if (!duration) {
        const seconds = facts?.raw?.duration_seconds;
        if (typeof seconds === 'number' && Number.isFinite(seconds)) {
          duration = seconds;
          queueItem.duration = seconds;
        }
      }
      if (!fps) {
        const rate = firstNumber(facts?.frameRate);
        if (rate !== undefined) {
          fps = rate;
          queueItem.fps = rate;
        }
      }
    } catch (error) {
      console.error('[frameProbe] Failed to probe media:', error);
    }
  }
  const total = Math.ceil(Math.ceil(duration * (fps || 30)) * multiplier);
  updateProgressState({ totalFrames: total });
  return total;
}
