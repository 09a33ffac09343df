/**
 * Recovery before a run: reconciles the queue with the chunk manifest, so
 * that work a crash left "processing" is reset and work whose output was
 * already verified is marked completed.
 */

import { chunkManifestStore, markChunkStatus, type ChunkManifestEntry, type ChunkManifestState } from './chunkManifest';
import { resetRecoveryState, updateRecoveryState, type RecoveryActionRecord } from './recoveryStore';
import type { QueueItem } from './types';

export interface RecoveryPlan {
  actions: RecoveryActionRecord[];
}

export interface RecoveryOptions {
  /** Items the user has just started: they were marked "processing" by the start itself, not by a crash. */
  startedItemIds?: readonly string[];
}

function entriesOf(manifest: ChunkManifestState, itemId: string): ChunkManifestEntry[] {
  return Object.values(manifest.entries).filter((entry) => entry.queueItemId === itemId);
}

function hasVerifiedOutput(item: QueueItem, entries: ChunkManifestEntry[]): boolean {
  if (entries.some((entry) => entry.status === 'verified' && entry.pipelineStepId === undefined)) return true;
  const steps = item.pipelineSteps ?? [];
  if (steps.length === 0) return false;
  const verifiedSteps = new Set(
    entries.filter((entry) => entry.status === 'verified' && entry.pipelineStepId !== undefined).map((entry) => entry.pipelineStepId),
  );
  return verifiedSteps.size >= steps.length;
}

export function buildRecoveryPlan(items: readonly QueueItem[], manifest: ChunkManifestState, options: RecoveryOptions = {}): RecoveryPlan {
  const started = new Set(options.startedItemIds ?? []);
  const actions: RecoveryActionRecord[] = [];
  for (const item of items) {
    const entries = entriesOf(manifest, item.id);
    if (entries.some((entry) => entry.status === 'processing')) {
      actions.push({ kind: 'manifest-reset', targetId: item.id, reason: 'Found stale processing chunk entries from previous run' });
    }
    if (item.status !== 'completed' && hasVerifiedOutput(item, entries)) {
      actions.push({ kind: 'queue-complete', targetId: item.id, reason: 'Verified output exists in chunk manifest' });
    } else if (item.status === 'processing' && !started.has(item.id)) {
      actions.push({
        kind: 'queue-reset',
        targetId: item.id,
        reason: 'Reset stale processing queue item to pending for deterministic resume',
      });
    }
  }
  return { actions };
}

/** Runs the recovery pass; writes the repaired list with `write` only when there are actions. */
export function runQueueRecovery(
  items: readonly QueueItem[],
  write: (items: QueueItem[]) => void,
  options: RecoveryOptions = {},
): RecoveryActionRecord[] {
  const started = new Set(options.startedItemIds ?? []);
  resetRecoveryState();
  updateRecoveryState({
    phase: 'inspecting',
    message: 'Inspecting previous queue/manifest state...',
    lastRunAt: new Date().toISOString(),
    actions: [],
  });
  const manifest = chunkManifestStore.get();
  updateRecoveryState({ phase: 'reconciling', message: 'Reconciling manifest entries with queue items...' });

  const ids = new Set(items.map((item) => item.id));
  for (const entry of Object.values(manifest.entries)) {
    if (!ids.has(entry.queueItemId)) markChunkStatus(entry.chunkId, 'failed', 'Queue item no longer exists');
  }

  const withEntries = new Set(Object.values(manifest.entries).map((entry) => entry.queueItemId));
  const repaired = items.map((item) =>
    item.status === 'processing' && !withEntries.has(item.id) && !started.has(item.id)
      ? { ...item, status: 'stopped' as const, progress: 0 }
      : item,
  );

  updateRecoveryState({ phase: 'planning', message: 'Building recovery plan...' });
  const { actions } = buildRecoveryPlan(repaired, manifest, options);
  if (actions.length === 0) {
    updateRecoveryState({ phase: 'ready', message: 'No recovery actions required.' });
    return [];
  }

  updateRecoveryState({ phase: 'resuming', message: `Applying ${actions.length} recovery actions...`, actions });
  const complete = new Set(actions.filter((a) => a.kind === 'queue-complete').map((a) => a.targetId));
  const reset = new Set(actions.filter((a) => a.kind === 'queue-reset').map((a) => a.targetId));
  for (const action of actions) {
    if (action.kind !== 'manifest-reset') continue;
    for (const entry of entriesOf(manifest, action.targetId)) {
      if (entry.status === 'processing') markChunkStatus(entry.chunkId, 'pending');
    }
  }
  write(
    repaired.map((item) => {
      if (complete.has(item.id)) return { ...item, status: 'completed' as const, progress: 100 };
      if (reset.has(item.id)) return { ...item, status: 'pending' as const, progress: 0 };
      return item;
    }),
  );
  updateRecoveryState({ phase: 'ready', message: 'Recovery completed.' });
  return actions;
}
