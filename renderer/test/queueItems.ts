import type { QueueItem } from '../domains/processing/queue/types';

/** A pending single item with the fields every queue item has; `extra` overrides any of them. */
export function queueItem(extra: Partial<QueueItem> & Pick<QueueItem, 'id'>): QueueItem {
  return {
    isPipeline: false,
    status: 'pending',
    progress: 0,
    createdAt: '2026-01-01T00:00:00.000Z',
    inputVideo: `/in/${extra.id}.mp4`,
    outputPath: '/out',
    ...extra,
  };
}
