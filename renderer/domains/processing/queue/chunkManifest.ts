/**
 * The chunk manifest: one entry per expected output file of a run, with its
 * verification state, kept in web storage so that a crashed run can be
 * reconciled at the next start.
 */

import { getNavigationState } from '../../../stores/navigationStore';
import { createStore } from '../../../utils/createStore';
import { errorText } from './errorText';
import { fileSystem } from '../../../bridge/fileSystem';
import type { QueueItem } from './types';

export type ChunkStatus = 'pending' | 'processing' | 'verified' | 'failed' | 'stopped';

export interface ChunkManifestEntry {
  chunkId: string;
  queueItemId: string;
  pipelineStepId?: string;
  projectPath?: string;
  outputDir: string;
  expectedOutputFileName?: string;
  actualOutputPath?: string;
  fileSizeBytes?: number;
  lastVerifiedAt?: string;
  status: ChunkStatus;
  error?: string;
  createdAt: string;
  updatedAt: string;
}

export interface ChunkManifestState {
  runId: string | null;
  runStartedAt: string | null;
  activeQueueItemId: string | null;
  entries: Record<string, ChunkManifestEntry>;
}

export const CHUNK_MANIFEST_STORAGE_KEY = 'tavro-chunk-manifest';

export const chunkManifestStore = createStore<ChunkManifestState>(
  { runId: null, runStartedAt: null, activeQueueItemId: null, entries: {} },
  { storageKey: CHUNK_MANIFEST_STORAGE_KEY },
);

const now = () => new Date().toISOString();

export function buildChunkId(queueItemId: string, pipelineStepId?: string): string {
  return `${queueItemId}:${pipelineStepId ?? 'final'}`;
}

function withoutError(entry: ChunkManifestEntry): ChunkManifestEntry {
  const { error: _dropped, ...rest } = entry;
  return rest;
}

/** Resets stale and earlier entries of the run's items to "pending"; verified entries stay. */
export function startChunkManifestRun(queueItemIds: readonly string[]): void {
  const startedAt = new Date();
  const at = startedAt.toISOString();
  const ids = new Set(queueItemIds);
  const entries: Record<string, ChunkManifestEntry> = {};
  for (const [key, entry] of Object.entries(chunkManifestStore.get().entries)) {
    const reset =
      entry.status === 'processing' || (ids.has(entry.queueItemId) && entry.status !== 'verified');
    entries[key] = reset ? { ...withoutError(entry), status: 'pending', updatedAt: at } : entry;
  }
  chunkManifestStore.update({
    entries,
    runId: `run-${startedAt.getTime()}`,
    runStartedAt: at,
    activeQueueItemId: null,
  });
}

export interface PendingChunk {
  queueItem: Pick<QueueItem, 'id'>;
  pipelineStepId?: string;
  outputDir: string;
  expectedOutputFileName?: string;
}

export function registerPendingChunk(chunk: PendingChunk): string {
  const chunkId = buildChunkId(chunk.queueItem.id, chunk.pipelineStepId);
  const { entries } = chunkManifestStore.get();
  const existing = entries[chunkId];
  const at = now();
  const projectPath = getNavigationState().currentProject;
  const entry: ChunkManifestEntry = {
    chunkId,
    queueItemId: chunk.queueItem.id,
    ...(chunk.pipelineStepId !== undefined ? { pipelineStepId: chunk.pipelineStepId } : {}),
    ...(projectPath ? { projectPath } : {}),
    outputDir: chunk.outputDir,
    ...(chunk.expectedOutputFileName !== undefined ? { expectedOutputFileName: chunk.expectedOutputFileName } : {}),
    ...(existing?.actualOutputPath !== undefined ? { actualOutputPath: existing.actualOutputPath } : {}),
    ...(existing?.fileSizeBytes !== undefined ? { fileSizeBytes: existing.fileSizeBytes } : {}),
    ...(existing?.lastVerifiedAt !== undefined ? { lastVerifiedAt: existing.lastVerifiedAt } : {}),
    status: 'pending',
    createdAt: existing?.createdAt ?? at,
    updatedAt: at,
  };
  chunkManifestStore.update({ entries: { ...entries, [chunkId]: entry } });
  return chunkId;
}

export function setActiveChunkQueueItem(id: string | null): void {
  chunkManifestStore.update({ activeQueueItemId: id });
}

export function markChunkStatus(chunkId: string, status: ChunkStatus, error?: string): void {
  const { entries } = chunkManifestStore.get();
  const entry = entries[chunkId];
  if (!entry) return;
  const next: ChunkManifestEntry = { ...withoutError(entry), status, updatedAt: now() };
  if (error !== undefined) next.error = error;
  chunkManifestStore.update({ entries: { ...entries, [chunkId]: next } });
}

/** What a check of an output file found; "unknown" when the file could not be looked at. */
export type OutputCheck = 'verified' | 'missing' | 'empty' | 'unknown';

/** Checks the output file of a chunk and records the result in its entry. */
export async function verifyChunkOutput(chunkId: string, outputPath: string | null | undefined): Promise<OutputCheck> {
  if (!outputPath || !chunkManifestStore.get().entries[chunkId]) return 'unknown';
  try {
    if (!(await fileSystem.exists(outputPath))) {
      markChunkStatus(chunkId, 'failed', 'Expected output file not found');
      return 'missing';
    }
    const { size } = await fileSystem.stat(outputPath);
    if (!size) {
      markChunkStatus(chunkId, 'failed', 'Output file is empty');
      return 'empty';
    }
    const { entries } = chunkManifestStore.get();
    const entry = entries[chunkId];
    if (!entry) return 'verified';
    const at = now();
    chunkManifestStore.update({
      entries: {
        ...entries,
        [chunkId]: { ...withoutError(entry), status: 'verified', actualOutputPath: outputPath, fileSizeBytes: size, lastVerifiedAt: at, updatedAt: at },
      },
    });
    return 'verified';
  } catch (error) {
    markChunkStatus(chunkId, 'failed', errorText(error));
    return 'unknown';
  }
}

export function markAllProcessingChunksStopped(): void {
  const at = now();
  const entries = Object.fromEntries(
    Object.entries(chunkManifestStore.get().entries).map(([key, entry]) => [
      key,
      entry.status === 'processing' ? { ...entry, status: 'stopped' as const, updatedAt: at } : entry,
    ]),
  );
  chunkManifestStore.update({ entries, activeQueueItemId: null });
}

