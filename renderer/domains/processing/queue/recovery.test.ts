import { beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBackend } from '../runner/testing/fakeBackend';
import type { QueueItem } from './types';

// Each test loads fresh modules; a busy machine needs more than the default time for that.
vi.setConfig({ testTimeout: 30_000 });

async function load() {
  vi.resetModules();
  const [recovery, manifest, recoveryStore, artefacts] = await Promise.all([
    import('./recovery'),
    import('./chunkManifest'),
    import('./recoveryStore'),
    import('./tempArtifacts'),
  ]);
  return { ...recovery, manifest, recoveryStore, artefacts };
}

const item = (id: string, status: QueueItem['status'], extra: Partial<QueueItem> = {}): QueueItem => ({
  id,
  status,
  type: 'upscaling',
  isPipeline: false,
  progress: 40,
  createdAt: '2026-01-01T00:00:00.000Z',
  inputVideo: `/in/${id}.mp4`,
  outputPath: '/out',
  ...extra,
});

beforeEach(() => window.localStorage.clear());

describe('recovery before a run', () => {
  it('completes an item whose output was verified and resets stale chunks and items', async () => {
    const backend = installFakeBackend();
    backend.files.set('/out/a.mp4', 100);
    const { runQueueRecovery, manifest, recoveryStore } = await load();
    manifest.registerPendingChunk({ queueItem: { id: 'a' }, outputDir: '/out', expectedOutputFileName: 'a.mp4' });
    expect(await manifest.verifyChunkOutput('a:final', '/out/a.mp4')).toBe('verified');
    manifest.registerPendingChunk({ queueItem: { id: 'b' }, outputDir: '/out' });
    manifest.markChunkStatus('b:final', 'processing');
    manifest.registerPendingChunk({ queueItem: { id: 'gone' }, outputDir: '/out' });

    const write = vi.fn();
    const actions = runQueueRecovery([item('a', 'stopped'), item('b', 'processing'), item('c', 'processing')], write);
    expect(actions.map((a) => [a.kind, a.targetId])).toEqual([
      ['queue-complete', 'a'],
      ['manifest-reset', 'b'],
      ['queue-reset', 'b'],
    ]);
    expect(write.mock.calls[0]![0].map((i: QueueItem) => [i.id, i.status, i.progress])).toEqual([
      ['a', 'completed', 100],
      ['b', 'pending', 0],
      ['c', 'stopped', 0],
    ]);
    const entries = manifest.chunkManifestStore.get().entries;
    expect(entries['b:final']!.status).toBe('pending');
    expect(entries['gone:final']).toMatchObject({ status: 'failed', error: 'Queue item no longer exists' });
    expect(recoveryStore.getRecoveryState()).toMatchObject({ phase: 'ready', message: 'Recovery completed.' });
  });

  it('writes nothing without actions, even with processing items that have no entries', async () => {
    installFakeBackend();
    const { runQueueRecovery, recoveryStore } = await load();
    const write = vi.fn();
    expect(runQueueRecovery([item('a', 'processing')], write)).toEqual([]);
    expect(write).not.toHaveBeenCalled();
    expect(recoveryStore.getRecoveryState().message).toBe('No recovery actions required.');
  });

  it('counts a pipeline verified when every step is', async () => {
    const { buildRecoveryPlan } = await load();
    const pipeline = item('p', 'stopped', { isPipeline: true, pipelineSteps: [{ id: 's1', type: 'upscaling' }, { id: 's2', type: 'upscaling' }] });
    const entry = (step: string) => ({
      chunkId: `p:${step}`,
      queueItemId: 'p',
      pipelineStepId: step,
      outputDir: '/t',
      status: 'verified' as const,
      createdAt: '',
      updatedAt: '',
    });
    const manifest = { runId: null, runStartedAt: null, activeQueueItemId: null, entries: { 'p:s1': entry('s1') } };
    expect(buildRecoveryPlan([pipeline], manifest).actions).toEqual([]);
    manifest.entries = { ...manifest.entries, 'p:s2': entry('s2') } as typeof manifest.entries;
    expect(buildRecoveryPlan([pipeline], manifest).actions.map((a) => a.kind)).toEqual(['queue-complete']);
  });
});

describe('chunk manifest', () => {
  it('a run start resets its items but leaves verified entries; stale entries of others reset too', async () => {
    const backend = installFakeBackend();
    backend.files.set('/out/a.mp4', 5);
    const { manifest } = await load();
    manifest.registerPendingChunk({ queueItem: { id: 'a' }, outputDir: '/out' });
    await manifest.verifyChunkOutput('a:final', '/out/a.mp4');
    manifest.registerPendingChunk({ queueItem: { id: 'b' }, outputDir: '/out' });
    manifest.markChunkStatus('b:final', 'failed', 'boom');
    manifest.registerPendingChunk({ queueItem: { id: 'x' }, outputDir: '/out' });
    manifest.markChunkStatus('x:final', 'processing');
    manifest.startChunkManifestRun(['a', 'b']);
    const entries = manifest.chunkManifestStore.get().entries;
    expect(entries['a:final']!.status).toBe('verified');
    expect(entries['b:final']).not.toHaveProperty('error');
    expect(entries['b:final']!.status).toBe('pending');
    expect(entries['x:final']!.status).toBe('pending');
    expect(manifest.chunkManifestStore.get().runId).toMatch(/^run-\d+$/);
  });

  it.each([
    { size: 0, result: 'empty', error: 'Output file is empty' },
    { size: undefined, result: 'missing', error: 'Expected output file not found' },
  ])('verification of a $result output fails the chunk', async ({ size, result, error }) => {
    const backend = installFakeBackend();
    if (size !== undefined) backend.files.set('/out/a.mp4', size);
    const { manifest } = await load();
    manifest.registerPendingChunk({ queueItem: { id: 'a' }, outputDir: '/out' });
    expect(await manifest.verifyChunkOutput('a:final', '/out/a.mp4')).toBe(result);
    expect(manifest.chunkManifestStore.get().entries['a:final']).toMatchObject({ status: 'failed', error });
    expect(await manifest.verifyChunkOutput('unknown', '/out/a.mp4')).toBe('unknown');
  });
});

describe('temporary artefacts', () => {
  it('removes references that left the queue, only inside the managed folders', async () => {
    const backend = installFakeBackend();
    backend.files.set('/app/.tavro/temp/partial_checkpoint_a.mp4', 1);
    backend.files.set('/out/partial.mp4', 1);
    const { artefacts } = await load();
    await artefacts.reconcileTempArtifactsWithQueue([
      item('a', 'stopped', { resumePartialPath: '/app/.tavro/temp/partial_checkpoint_a.mp4' }),
      item('b', 'stopped', { resumePartialPath: '/out/partial.mp4' }),
    ]);
    expect(artefacts.tempArtifactStore.get().paths).toHaveLength(2);
    await artefacts.reconcileTempArtifactsWithQueue([]);
    expect(backend.files.has('/app/.tavro/temp/partial_checkpoint_a.mp4')).toBe(false);
    expect(backend.files.has('/out/partial.mp4')).toBe(true);
    expect(artefacts.tempArtifactStore.get().paths).toEqual([]);
  });
});
