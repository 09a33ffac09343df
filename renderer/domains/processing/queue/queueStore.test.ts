import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { QueueItem } from './types';

// Each test loads fresh modules; a busy machine needs more than the default time for that.
vi.setConfig({ testTimeout: 30_000 });

async function load() {
  vi.resetModules();
  return import('./queueStore');
}

const item = (id: string, status: QueueItem['status'], extra: Partial<QueueItem> = {}): QueueItem => ({
  id,
  status,
  progress: 40,
  isPipeline: false,
  inputVideo: `/v/${id}.mp4`,
  outputPath: '/out',
  createdAt: '2026-01-01T00:00:00.000Z',
  ...extra,
});

const stored = () => JSON.parse(window.localStorage.getItem('tavro-queue-state-v1') ?? 'null');

beforeEach(() => window.localStorage.clear());

describe('queue store', () => {
  it('appends or prepends an inserted item and stores the list', async () => {
    const store = await load();
    store.insertQueueItem(item('a', 'pending'));
    store.insertQueueItem(item('b', 'pending'));
    store.insertQueueItem(item('c', 'pending'), { prepend: true, mode: 'process_now' });
    expect(store.getQueueState().items.map((i) => i.id)).toEqual(['c', 'a', 'b']);
    expect(stored().items.map((i: QueueItem) => i.id)).toEqual(['c', 'a', 'b']);
  });

  it('runtime updates notify listeners without writing web storage', async () => {
    const store = await load();
    store.updateQueueState({ items: [item('a', 'processing', { progress: 0 })] });
    const seen: number[] = [];
    store.subscribeQueue((state) => seen.push(state.items[0]!.progress));
    store.updateQueueRuntimeState({ items: [item('a', 'processing', { progress: 55 })] });
    expect(seen).toEqual([55]);
    expect(stored().items[0].progress).toBe(0);
    store.updateQueueState({ stopped: true });
    expect(stored().items[0].progress).toBe(55);
  });

  it('reports insertions to the analytics reporter with the mode', async () => {
    const store = await load();
    const reporter = vi.fn();
    store.setQueueJobAddedReporter(reporter);
    store.insertQueueItem(item('a', 'pending'), { mode: 'node_editor' });
    expect(reporter).toHaveBeenCalledWith(expect.objectContaining({ id: 'a' }), 'node_editor');
  });
});

describe('interrupted items', () => {
  it.each([
    {
      name: 'two cloud items with a job id: only the first keeps running',
      items: [item('a', 'processing', { useModal: true }), item('b', 'processing', { useModal: true })],
      jobId: ' job-7 ',
      statuses: ['processing', 'stopped'],
      stale: 1,
      kept: 'job-7',
    },
    {
      name: 'a cloud item with a blank job id is stopped',
      items: [item('a', 'processing', { useModal: true })],
      jobId: '   ',
      statuses: ['stopped'],
      stale: 1,
      kept: null,
    },
    {
      name: 'local processing items are stopped, others untouched',
      items: [item('a', 'completed'), item('b', 'processing'), item('c', 'pending')],
      jobId: null,
      statuses: ['completed', 'stopped', 'pending'],
      stale: 1,
      kept: null,
    },
  ])('$name', async ({ items, jobId, statuses, stale, kept }) => {
    const { normalizeInterruptedQueueSnapshot } = await load();
    const result = normalizeInterruptedQueueSnapshot({ items, currentJobId: jobId });
    expect(result.items.map((i) => i.status)).toEqual(statuses);
    expect(result.staleCount).toBe(stale);
    expect(result.currentJobId).toBe(kept);
    expect(result.preservedCloudJobId).toBe(kept);
    result.items.forEach((out, index) => {
      if (out.status === 'stopped' && items[index]!.status === 'processing') expect(out.progress).toBe(0);
      if (out.status === items[index]!.status) expect(out).toBe(items[index]);
    });
  });

  it('start-up writes nothing when nothing is stale and no flag is set', async () => {
    window.localStorage.setItem(
      'tavro-queue-state-v1',
      JSON.stringify({ items: [item('a', 'pending')], currentJobId: null, stopped: false, stopFlag: false, keepPartialFile: false }),
    );
    const store = await load();
    store.getQueueState();
    const setItem = vi.spyOn(Storage.prototype, 'setItem');
    expect(store.normalizeStaleProcessingOnStartup()).toBe(0);
    expect(setItem).not.toHaveBeenCalled();
  });

  it('start-up clears a lone keepPartialFile and answers 0', async () => {
    window.localStorage.setItem(
      'tavro-queue-state-v1',
      JSON.stringify({ items: [item('a', 'pending')], currentJobId: null, stopped: false, stopFlag: false, keepPartialFile: true }),
    );
    const store = await load();
    expect(store.normalizeStaleProcessingOnStartup()).toBe(0);
    expect(stored().keepPartialFile).toBe(false);
  });

  it('start-up stops stale items and counts them', async () => {
    window.localStorage.setItem(
      'tavro-queue-state-v1',
      JSON.stringify({ items: [item('a', 'processing'), item('b', 'processing')], currentJobId: null }),
    );
    const store = await load();
    expect(store.normalizeStaleProcessingOnStartup()).toBe(2);
    expect(stored().items.map((i: QueueItem) => i.status)).toEqual(['stopped', 'stopped']);
    expect(store.recoveredItemsLine(2)).toBe('[tavro] Recovered 2 interrupted items from previous session.');
    expect(store.recoveredItemsLine(1)).toBe('[tavro] Recovered 1 interrupted item from previous session.');
  });

  it('a pipeline item is a cloud item when any step runs in the cloud', async () => {
    const { isCloudQueueItem } = await load();
    expect(isCloudQueueItem(item('p', 'pending', { isPipeline: true, pipelineSteps: [{ id: 's', type: 'upscaling', useModal: true }] }))).toBe(true);
    expect(isCloudQueueItem(item('p', 'pending', { isPipeline: true, pipelineSteps: [{ id: 's', type: 'upscaling' }] }))).toBe(false);
    expect(isCloudQueueItem(item('q', 'pending', { useModal: true }))).toBe(true);
  });
});
