import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBackend } from '../runner/testing/fakeBackend';
import { DEFAULT_QUEUE_STATE, getQueueState, normalizeStaleProcessingOnStartup, updateQueueState } from '../queue/queueStore';
import type { QueueItem } from '../queue/types';
import { getTerminalLogs } from '../../terminal/terminalStore';
import { recoverPersistedCloudJobOnStartup } from './cloudRecovery';
import { cloudJobStore, getActiveCloudJobId } from './cloudState';
import { startCloudSession, endCloudSession } from './testing/cloudSession';
import { BASE, fakeDatabase, type FakeControlPlane } from './testing/fakeCloud';

vi.mock('../../backendDatabase/convexClient', async () => (await import('./testing/fakeCloud')).fakeConvexClientModule());

const NOW = Date.parse('2026-06-01T00:00:00Z');
let plane: FakeControlPlane;
let backend: ReturnType<typeof installFakeBackend>;

const cloudItem = (extra: Partial<QueueItem> = {}): QueueItem => ({
  id: 'item-1',
  type: 'interpolation',
  engine: 'rife',
  isPipeline: false,
  status: 'processing',
  progress: 40,
  createdAt: '2026-05-31T23:00:00.000Z',
  inputVideo: '/in/clip.mp4',
  outputPath: '/out',
  outputFileName: 'clip_rife',
  encoderSettings: { codec: 'x264', container: 'mkv' } as QueueItem['encoderSettings'],
  useModal: true,
  gpuType: 'h100',
  ...extra,
});

/** The persisted queue as a previous session left it, normalised as the start does. */
function persisted(items: QueueItem[], currentJobId: string | null = 'J') {
  updateQueueState({ ...DEFAULT_QUEUE_STATE, items, currentJobId, stopped: true, stopFlag: true });
  normalizeStaleProcessingOnStartup();
}

const stored = () => JSON.parse(window.localStorage.getItem('tavro-queue-state-v1')!);
const recover = () => recoverPersistedCloudJobOnStartup();

beforeEach(() => {
  ({ backend, plane } = startCloudSession({ now: NOW, serviceUrl: BASE, tokenExpiry: NOW / 1000 + 86400 }));
});

afterEach(endCloudSession);

describe('reconnection after a restart', () => {
  it('nothing to reconnect to answers false at once, without a line', async () => {
    persisted([cloudItem()], null);
    expect(await recover()).toBe(false);
    persisted([cloudItem({ useModal: false })]);
    expect(await recover()).toBe(false);
    expect(getTerminalLogs()).toEqual([]);
    expect(plane.requests).toEqual([]);
  });

  it('an item without output folder keeps processing and asks for a re-run', async () => {
    persisted([cloudItem({ outputPath: ' ' })]);
    expect(await recover()).toBe(false);
    expect(getTerminalLogs()).toContain('[Cloud] Found persisted job J, but output location is incomplete. Re-run the item to recover the file.');
    expect(getQueueState().items[0]!.status).toBe('processing');
  });

  it('a job that completed meanwhile is downloaded to the item folder and name, and the item completes', async () => {
    persisted([cloudItem()]);
    plane.jobRecords = (round) => ({ status: 200, body: round < 2 ? { status: 'running', frame: 50, total: 100 } : { status: 'completed', outputKey: 'k' } });
    const outcome = recover();
    expect(getActiveCloudJobId()).toBe('J');
    expect(cloudJobStore.get().cloudJobScript).toBe('rife.py');
    expect(cloudJobStore.get().cloudJobGpuType).toBe('h100');
    await vi.advanceTimersByTimeAsync(3000);
    expect(await outcome).toBe(true);
    expect(backend.files.get('/out/clip_rife.mkv')).toBe(2000);
    const state = stored();
    expect(state.items[0]).toMatchObject({ status: 'completed', progress: 100, outputFileName: 'clip_rife.mkv' });
    expect([state.currentJobId, state.stopped, state.stopFlag, state.keepPartialFile]).toEqual([null, false, false, false]);
    expect(getTerminalLogs()).toContain('[Cloud] Reconnecting to in-flight job J after app restart...');
    expect(getTerminalLogs()).toContain('[tavro] Cloud output downloaded: /out/clip_rife.mkv');
    expect(getActiveCloudJobId()).toBeNull();
    // The workers wrote the final status; the reconnection writes none.
    expect(fakeDatabase.writes()).toEqual([]);
  });

  it.each([
    ['a vanished record', () => ({ status: 404, body: 'job_not_found' }), { status: 'stopped', progress: 0 }, 0],
    ['a cancelled record', () => ({ status: 200, body: { status: 'cancelled' } }), { status: 'stopped', progress: 0 }, 0],
    ['a failure with exit code 1', () => ({ status: 200, body: { status: 'failed', exitCode: 1 } }), { status: 'failed' }, 0],
    ['a failure without exit code', () => ({ status: 200, body: { status: 'failed' } }), { status: 'failed' }, 10_000],
  ])('%s ends the item as the record says', async (_name, reply, end, after) => {
    persisted([cloudItem()]);
    plane.jobRecords = reply as never;
    let settled: unknown = null;
    const outcome = recover().then((value) => (settled = value));
    await vi.advanceTimersByTimeAsync(Math.max(0, after - 1000));
    if (after > 0) expect(settled).toBeNull();
    await vi.advanceTimersByTimeAsync(2000);
    expect(await outcome).toBe(true);
    expect(stored().items[0]).toMatchObject(end);
    expect(stored().currentJobId).toBeNull();
  });

  it('"completed" without output key for 15 s fails the reconnection and keeps the item processing', async () => {
    persisted([cloudItem()]);
    plane.jobRecords = () => ({ status: 200, body: { status: 'completed' } });
    const outcome = recover();
    await vi.advanceTimersByTimeAsync(16_000);
    expect(await outcome).toBe(false);
    expect(getTerminalLogs()).toContain('[Cloud] Failed to reconnect to job J: Cloud job J completed but has no outputKey.');
    expect(stored().items[0].status).toBe('processing');
    expect(stored().currentJobId).toBe('J');
  });

  it('a new queue run meanwhile ends the reconnection with true; a second start while one runs is refused', async () => {
    persisted([cloudItem()]);
    const outcome = recover();
    expect(await recover()).toBe(false);
    await vi.advanceTimersByTimeAsync(2000);
    updateQueueState({ currentJobId: null });
    await vi.advanceTimersByTimeAsync(1000);
    expect(await outcome).toBe(true);
    expect(cloudJobStore.get().recoveringCloudJobs.size).toBe(0);
  });
});
