/** Thumbnail files are shared by queue items and the task form; one is deleted when nothing refers to it. */

import { getTaskFormState } from '../taskForm/taskFormStore';
import { fileSystem } from '../../../bridge/fileSystem';
import { getQueueState } from './queueStore';
import type { QueueItem } from './types';

export interface ThumbnailContext {
  queueItems?: readonly QueueItem[];
  taskFormThumbnail?: string;
}

export function collectThumbnailReferences(context: ThumbnailContext = {}): Set<string> {
  const references = new Set<string>();
  for (const item of context.queueItems ?? getQueueState().items) if (item.thumbnail) references.add(item.thumbnail);
  const formThumbnail = context.taskFormThumbnail ?? getTaskFormState().thumbnail;
  if (formThumbnail) references.add(formThumbnail);
  return references;
}

/** Callers pass the queue as it will be after their removal. */
export async function deleteThumbnailIfUnreferenced(path: string | null | undefined, context: ThumbnailContext = {}): Promise<boolean> {
  if (!path || collectThumbnailReferences(context).has(path)) return false;
  try {
    if (await fileSystem.exists(path)) await fileSystem.remove(path);
    return true;
  } catch (error) {
    console.error(`[ThumbnailLifecycle] Failed to delete thumbnail ${path}:`, error);
    return false;
  }
}
