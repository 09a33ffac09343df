import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { queueItem } from '../../../test/queueItems';
import { BASE, createFakeControlPlane, fakeDatabase, makeToken } from '../cloud/testing/fakeCloud';
import { DEFAULT_QUEUE_STATE, getQueueState, updateQueueState } from '../queue/queueStore';
import { installFakeBackend } from './testing/fakeBackend';
import { startQueueRun } from './queueRun';

vi.mock('../../backendDatabase/convexClient', async () => (await import('../cloud/testing/fakeCloud')).fakeConvexClientModule());

const NOW = Date.parse('2026-06-01T00:00:00Z');

beforeEach(() => {
  vi.useFakeTimers({ now: NOW });
  vi.stubEnv('VITE_WEB_SERVICE_URL', BASE);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
  window.localStorage.clear();
  window.sessionStorage.setItem('auth_id_token', makeToken('user-1', NOW / 1000 + 86400));
  window.localStorage.setItem('auth_user', JSON.stringify({ uid: 'user-1' }));
  fakeDatabase.reset();
  updateQueueState({ ...DEFAULT_QUEUE_STATE });
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllEnvs();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('cloud items in the queue', () => {
  it('runs cloud items through the control plane with the script, profile and parameters of their kind', async () => {
    const backend = installFakeBackend({
      hash_file_sha256: () => 'c'.repeat(64),
      r2_stream_put_presigned: () => 1000,
    });
    backend.files.set('/in/a.mp4', 1000);
    backend.files.set('/in/b.mp4', 1000);
    const plane = createFakeControlPlane();
    plane.jobRecords = () => ({ status: 200, body: { status: 'completed', outputKey: 'k' } });
    updateQueueState({
      items: [
        queueItem({ id: 'a', type: 'interpolation', engine: 'Optical Flow - RIFE (TensorRT)', model: 'rife-46', backend: 'directml', useModal: true, gpuType: 'H100', outputFileName: 'a_out', interpolationMultiplier: 4, encoderSettings: { codec: 'x264', container: 'mkv' } as never }),
        queueItem({ id: 'b', type: 'sharpening', useModal: true, gpuType: 'h100', outputFileName: 'b_out.mp4' }),
      ],
    });
    const run = startQueueRun({ isProcessing: false, lifecycle: 'idle' });
    await vi.advanceTimersByTimeAsync(10_000);
    await run;

    expect(getQueueState().items.map((i) => [i.id, i.status])).toEqual([
      ['a', 'completed'],
      ['b', 'completed'],
    ]);
    const [first, second] = plane.paths('/api/process').map((r) => r.body as Record<string, unknown>);
    expect(first).toMatchObject({ gpuType: 'h100' });
    expect(first!.processingParams).toMatchObject({
      inputVideo: '/in/a.mp4',
      outputDir: '/out',
      outputFilename: 'a_out.mkv',
      type: 'interpolation',
      engine: 'Optical Flow - RIFE (TensorRT)',
      model: 'rife-46',
      backend: 'trt',
      container: 'mkv',
      codec: 'x264',
      interpolationMultiplier: 4,
      gpuType: 'h100',
      userId: 'user-1',
    });
    expect(second).toMatchObject({ gpuType: 'cpu', processingParams: { type: 'sharpening', gpuType: 'cpu', outputFilename: 'b_out.mp4' } });
    expect(backend.files.has('/out/a_out.mkv') && backend.files.has('/out/b_out.mp4')).toBe(true);
    expect(backend.commandCalls('run_interpolation')).toEqual([]);
  });
});
