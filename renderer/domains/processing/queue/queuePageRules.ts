/** Rules of the queue page that do not need React. */

import type { QueueItem, QueueItemStatus } from './types';
import { dropResumeData } from './resumeData';
import { resolveExpectedOutputPath } from './outputFiles';
import { isCloudQueueItem } from './queueStore';
import { QUEUE_ITEM_TYPE_LABELS } from './itemLabels';
import { isStudioQueueItem } from './studioItemFacts';
import type { StopKind } from './stopMarks';

export { getQueueItemOutputSettingsLabel, QUEUE_ITEM_TYPE_LABELS } from './itemLabels';

export const STATUS_LABELS: Record<QueueItemStatus, { label: string; color: string }> = {
  pending: { label: 'Pending', color: 'gray' },
  processing: { label: 'Processing', color: 'violet' },
  completed: { label: 'Completed', color: 'green' },
  failed: { label: 'Failed', color: 'red' },
  stopped: { label: 'Stopped', color: 'yellow' },
};

/** What a card says from the click on Stop or Pause until the stop is recorded. */
export const STOP_MARK_LABELS: Record<StopKind, { label: string; color: string }> = {
  stopping: { label: 'Stopping', color: 'yellow' },
  pausing: { label: 'Pausing', color: 'yellow' },
};

export function typeLabel(item: Pick<QueueItem, 'type' | 'isPipeline' | 'pipelineSteps' | 'studioPlan'>): string {
  if (item.isPipeline) return `Pipeline (${item.pipelineSteps?.length ?? 0} steps)`;
  if (isStudioQueueItem(item)) return 'Studio Export';
  if (!item.type) return 'Unknown';
  return QUEUE_ITEM_TYPE_LABELS[item.type] ?? item.type;
}

/** "45s", "2m 5s", "1h", "1h 2m". */
export function formatDuration(seconds: number): string {
  if (seconds < 60) return `${Math.round(seconds)}s`;
  if (seconds < 3600) {
    const minutes = Math.floor(seconds / 60);
    const rest = Math.round(seconds - minutes * 60);
    return rest > 0 ? `${minutes}m ${rest}s` : `${minutes}m`;
  }
  const hours = Math.floor(seconds / 3600);
  const minutes = Math.floor((seconds - hours * 3600) / 60);
  return minutes > 0 ? `${hours}h ${minutes}m` : `${hours}h`;
}

export type StartCheck = { ok: true; items: QueueItem[]; startedId: string } | { ok: false; message: string };

/** Marks the first pending item "processing" for a start; refuses an empty queue or one without pending items. */
export function prepareStart(items: readonly QueueItem[]): StartCheck {
  if (items.length === 0) return { ok: false, message: 'Queue is empty. Add items to the queue first.' };
  const index = items.findIndex((item) => item.status === 'pending');
  if (index < 0) return { ok: false, message: 'No pending items in the queue.' };
  const marked = items.map((item, i) => (i === index ? { ...item, status: 'processing' as const } : item));
  return { ok: true, items: marked, startedId: items[index]!.id };
}

/** "Start Now": the item goes to the top; a failed one is made pending again, so that the run takes it. */
export function startNowList(items: readonly QueueItem[], id: string): QueueItem[] {
  return moveToTop(items, id).map((item) => (item.id === id && item.status === 'failed' ? { ...item, status: 'pending' as const, progress: 0 } : item));
}

/** Moves an item to the top. */
export function moveToTop(items: readonly QueueItem[], id: string): QueueItem[] {
  const item = items.find((candidate) => candidate.id === id);
  if (!item) return [...items];
  return [item, ...items.filter((candidate) => candidate.id !== id)];
}

/**
 * A new pending item with the same settings. It takes nothing of the original's stop: no
 * checkpoint, no kept frames, no pipeline step already written, so it runs from the first frame of
 * the original's own input.
 */
export function duplicateItem(item: QueueItem, now = Date.now()): QueueItem {
  const copy: QueueItem = {
    ...item,
    id: String(now),
    status: 'pending',
    progress: 0,
    createdAt: new Date(now).toISOString(),
    inputVideo: item.resumeOriginalInputVideo || item.inputVideo,
  };
  dropResumeData(copy);
  return copy;
}

export interface ResumePlan {
  item: QueueItem;
  logLine: string;
}

/** A stopped item made pending again, with what a true resume needs, and the line that says so. */
export function planResume(item: QueueItem): ResumePlan {
  const source = item.resumeOriginalInputVideo || item.inputVideo;
  const final = item.resumeFinalOutputPath || resolveExpectedOutputPath(item);
  const canTrueResume = !isCloudQueueItem(item) && !item.isPipeline && Boolean(source) && Boolean(final);
  const logLine =
    `[tavro] Resume queued: canTrueResume=${canTrueResume} source=${source || 'none'} final=${final || 'none'} ` +
    `frame=${item.resumeFrame ?? 0}/${item.resumeTotalFrames ?? 0} partial=${item.resumePartialPath || 'none'}`;
  const next: QueueItem = { ...item, status: 'pending', progress: item.resumeProgressPercent || item.progress || 0 };
  if (canTrueResume) {
    next.inputVideo = source;
    next.resumeOriginalInputVideo = source;
    next.resumeFinalOutputPath = final;
  }
  return { item: next, logLine };
}

/** A stopped item with no checkpoint: its stop kept nothing, and a resume processes it from the start. */
export function stoppedWithoutCheckpoint(item: QueueItem): boolean {
  return item.status === 'stopped' && !item.resumePartialPath && !((item.resumeProgressPercent ?? 0) > 0);
}

/** What a stopped card says when its stop kept no partial output. */
export const NO_CHECKPOINT_TEXT = 'Stopped without partial output: Resume starts over from the beginning';

/**
 * What a stopped card that holds a checkpoint says: how far the run got and how many frames its
 * partial output kept, as the job's answer to the stop says.
 */
export function stoppedWithCheckpointText(item: QueueItem): string {
  const frames = item.resumePartialPath ? (item.resumeFrame ?? 0) : 0;
  const kept = frames > 0 ? ` (${frames} ${frames === 1 ? 'frame' : 'frames'} kept)` : '';
  return `Stopped with partial output ${Math.round(stoppedPercent(item))}%${kept}`;
}

/** Percent shown on a stopped card that holds a checkpoint. */
export function stoppedPercent(item: QueueItem): number {
  const value = typeof item.resumeProgressPercent === 'number' && Number.isFinite(item.resumeProgressPercent) ? item.resumeProgressPercent : item.progress;
  return Math.min(100, Math.max(0, value || 0));
}

/** The identity of a pending item for its estimate: recomputed only when one of these changes. */
export function estimateKey(item: QueueItem): string {
  return JSON.stringify([
    item.id,
    item.type,
    item.engine,
    item.backend,
    item.model,
    item.inputVideo,
    item.duration,
    item.fps,
    item.scale,
    item.interpolationMultiplier,
    item.dimensions,
    item.useModal,
  ]);
}

export function fileNameOf(item: QueueItem): string {
  const path = item.resumeOriginalInputVideo || item.inputVideo || '';
  const name = path.split(/[\\/]/).pop() ?? '';
  return name.length > 45 ? `${name.slice(0, 45)}...` : name;
}
