/** Progress as the queue shows it: a resumed item's bar starts where the stopped run ended. */

import type { QueueItem } from './types';

const clamp = (value: number) => Math.min(100, Math.max(0, value));
const positive = (value: unknown): value is number => typeof value === 'number' && value > 0;

function hasResumeContext(item: QueueItem): boolean {
  return positive(item.resumeBaseSeconds) || positive(item.resumeProgressPercent) || Boolean(item.resumeTempInputPath);
}

function baseline(item: QueueItem): number {
  if (positive(item.duration)) return clamp(((item.resumeBaseSeconds ?? 0) / item.duration) * 100);
  return clamp(item.resumeProgressPercent ?? 0);
}

/** Where the bar starts before the engine reports progress. */
export function getResumeBaselinePercent(item: QueueItem): number {
  return hasResumeContext(item) ? Math.round(baseline(item)) : 0;
}

/** Maps the engine's percent of the current run onto the whole item. */
export function applyResumeAdjustedProgress(item: QueueItem, raw: number): number {
  const value = clamp(Number.isFinite(raw) ? raw : 0);
  if (value <= 0) return 0;
  if (!hasResumeContext(item)) return Math.round(value);
  const start = baseline(item);
  return Math.round(clamp(start + (value * (100 - start)) / 100));
}

/** The parent id of a pipeline step's transient item ("<parent>_step<n>"), else nothing. */
export function resolvePipelineParentId(id: string): string | undefined {
  const match = /^(.+)_step\d+$/.exec(id);
  return match ? match[1] : undefined;
}
