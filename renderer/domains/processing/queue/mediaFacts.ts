/** Durations and frame rates read from the back end's media facts. */

import { lastPathElement } from '../../../bridge/fileSystem';
import type { QueueItem } from './types';
import { probeMediaDurationSeconds, readMediaInfo } from '../../../bridge/processingCommands';

export interface MediaFacts {
  frameRate?: string;
  duration?: string;
  raw?: { duration_seconds?: number | null; fps?: number | null };
}

export function fetchMediaFacts(filePath: string): Promise<MediaFacts> {
  return readMediaInfo<MediaFacts>(filePath);
}

/** The first decimal number of a frame-rate text such as "23.976 fps". */
export function firstNumber(text: string | null | undefined): number | undefined {
  const match = /\d+(?:\.\d+)?/.exec(text ?? '');
  return match ? Number(match[0]) : undefined;
}

/** `raw.duration_seconds` when above 0, else the "h:m:s" duration text. */
export function mediaDurationSeconds(facts: MediaFacts | null | undefined): number | undefined {
  const raw = facts?.raw?.duration_seconds;
  if (typeof raw === 'number' && Number.isFinite(raw) && raw > 0) return raw;
  const parts = (facts?.duration ?? '').split(':');
  if (parts.length !== 3) return undefined;
  const numbers = parts.map((part) => Number(part));
  if (numbers.some((n) => !Number.isFinite(n) || n < 0 || parts.some((p) => p.trim() === ''))) return undefined;
  const seconds = numbers[0]! * 3600 + numbers[1]! * 60 + numbers[2]!;
  return seconds > 0 ? seconds : undefined;
}

/**
 * Duration of a file: the duration probe, else the media facts, else (with an
 * item) an estimate from the item's resume frame; fails when none answers.
 */
export async function probeDurationSeconds(path: string, item?: QueueItem, log?: (line: string) => void): Promise<number> {
  try {
    const seconds = await probeMediaDurationSeconds(path);
    if (typeof seconds === 'number' && Number.isFinite(seconds) && seconds > 0) return seconds;
  } catch {
    // fall through to the media facts
  }
  try {
    const seconds = mediaDurationSeconds(await fetchMediaFacts(path));
    if (seconds !== undefined) return seconds;
  } catch {
    // fall through to the estimate
  }
  if (item) {
    const frame = item.resumeFrame ?? 0;
    const fps = item.fps ?? 0;
    const multiplier = item.type === 'interpolation' ? item.interpolationMultiplier || 2 : 1;
    if (frame > 0 && fps > 0) {
      const estimate = frame / (fps * multiplier);
      log?.(`[tavro] Resume: duration probe failed for ${lastPathElement(path)}; using frame-based estimate ${estimate.toFixed(2)}s`);
      return estimate;
    }
  }
  throw new Error(`Could not read duration for ${path}`);
}
