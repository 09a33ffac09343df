/**
 * Temporary files that queue items still reference (checkpoint copies, tail
 * clips, pipeline step folders). Whatever the queue no longer references is
 * removed, but only inside the application's own temporary folders.
 */

import { createStore } from '../../../utils/createStore';
import { fileSystem } from '../../../bridge/fileSystem';
import { getQueueState } from './queueStore';
import type { QueueItem } from './types';

export interface TempArtifactState {
  paths: string[];
  updatedAt: string | null;
}

export const TEMP_ARTIFACTS_STORAGE_KEY = 'tavro-temp-artifacts';

export const tempArtifactStore = createStore<TempArtifactState>(
  { paths: [], updatedAt: null },
  { storageKey: TEMP_ARTIFACTS_STORAGE_KEY },
);

export function collectTempReferences(items: readonly QueueItem[]): Set<string> {
  const references = new Set<string>();
  for (const item of items) {
    for (const path of [item.resumePartialPath, item.resumeTempInputPath, item.resumeTempOutputDir, item.pipelineResumeTempDir]) {
      if (typeof path === 'string' && path !== '') references.add(path);
    }
  }
  return references;
}

/**
 * A path the queue may delete on its own: inside ".tavro/temp" or "pipeline_temp",
 * with no "." or ".." element that could lead out of them.
 */
export function isManagedTempPath(path: string): boolean {
  const lower = path.replace(/\\/g, '/').toLowerCase();
  if (lower.split('/').some((part) => part === '.' || part === '..')) return false;
  return lower.includes('/.tavro/temp/') || lower.endsWith('/.tavro/temp') || lower.includes('/pipeline_temp/');
}

export async function reconcileTempArtifactsWithQueue(items?: readonly QueueItem[]): Promise<void> {
  const current = collectTempReferences(items ?? getQueueState().items);
  const stale = tempArtifactStore.get().paths.filter((path) => !current.has(path) && isManagedTempPath(path));
  await Promise.all(
    stale.map(async (path) => {
      try {
        await fileSystem.remove(path, { recursive: true });
      } catch {
        // the file may already be gone
      }
    }),
  );
  tempArtifactStore.update({ paths: [...current], updatedAt: new Date().toISOString() });
}
