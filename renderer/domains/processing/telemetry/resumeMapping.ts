/** Progress and frame counters of a resumed run mapped onto the whole item. */

import type { QueueItem } from '../queue/types';

const positive = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value) && value > 0;
const clamp = (value: number) => Math.min(100, Math.max(0, value));

export function hasFrameResumeContext(item: QueueItem | null | undefined): item is QueueItem {
  return Boolean(
    item && (positive(item.resumeFrame) || positive(item.resumeTotalFrames) || positive(item.resumeBaseSeconds) || item.resumeTempInputPath),
  );
}

export function hasProgressResumeContext(item: QueueItem | null | undefined): item is QueueItem {
  return Boolean(item && (positive(item.resumeBaseSeconds) || positive(item.resumeProgressPercent) || item.resumeTempInputPath));
}

export function mapResumeProgress(item: QueueItem | null | undefined, raw: number): number {
  if (!hasProgressResumeContext(item)) return raw;
  const value = clamp(raw);
  const baseline = positive(item.duration) ? clamp(((item.resumeBaseSeconds ?? 0) / item.duration) * 100) : clamp(item.resumeProgressPercent ?? 0);
  return clamp(baseline + (value * (100 - baseline)) / 100);
}

export interface MappedCounters {
  frame: number;
  total?: number;
}

/**
 * Frames of the item already done before this run: the checkpoint's kept frames once the resume cut
 * is known, else the frame counter seen at the stop.
 */
export function resumeBaseFrame(item: QueueItem): number {
  return positive(item.resumeKeptFrames) ? item.resumeKeptFrames : (item.resumeFrame ?? 0);
}

export function mapResumeCounters(item: QueueItem | null | undefined, rawFrame: number, rawTotal?: number): MappedCounters {
  if (!hasFrameResumeContext(item)) return { frame: rawFrame, ...(rawTotal !== undefined ? { total: rawTotal } : {}) };
  const base = resumeBaseFrame(item);
  const resumeTotal = item.resumeTotalFrames ?? 0;
  const mapped = Math.max(0, base + Math.max(0, rawFrame));
  if (rawTotal === undefined || !Number.isFinite(rawTotal) || !(rawTotal > 0)) {
    return resumeTotal > 0 ? { frame: Math.min(mapped, resumeTotal), total: resumeTotal } : { frame: mapped };
  }
  const total = Math.max(resumeTotal, base + rawTotal);
  return { frame: Math.min(mapped, total), total };
}
