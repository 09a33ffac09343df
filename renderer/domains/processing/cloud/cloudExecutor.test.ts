import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBackend } from '../runner/testing/fakeBackend';
import { getQueueState, updateQueueState } from '../queue/queueStore';
import { getTerminalLogs } from '../../terminal/terminalStore';
import { executeOnModal } from './cloudExecutor';
import { requestCloudJobStop } from './cloudFinalize';
import { getActiveCloudJobId } from './cloudState';
import { startCloudSession, endCloudSession } from './testing/cloudSession';
import { BASE, fakeDatabase, makeToken, type FakeControlPlane } from './testing/fakeCloud';

vi.mock('../../backendDatabase/convexClient', async () => (await import('./testing/fakeCloud')).fakeConvexClientModule());

const NOW = Date.parse('2026-06-01T00:00:00Z');
const FAR = NOW / 1000 + 365 * 24 * 3600;
const DIGEST = 'AB'.repeat(32);
const PARAMS = { inputVideo: ' /in/clip.mp4 ', outputDir: '/out', outputFilename: 'clip_out.mp4', type: 'interpolation', gpuType: 'l40s' };

let plane: FakeControlPlane;
let backend: ReturnType<typeof installFakeBackend>;

/** The n-th job-status read answers the n-th record (the last one from then on). */
const sequence = (...records: unknown[]) => (round: number) => ({ status: 200, body: records[Math.min(round, records.length - 1)] });

function start(params: unknown = PARAMS) {
  const text = typeof params === 'string' ? params : JSON.stringify(params);
  return executeOnModal('rife.py', text, 'l40s').then(
    () => 'resolved' as const,
    (error: Error) => error,
  );
}

const emitted = (name: string) =>
  (backend.api.event.emit as ReturnType<typeof vi.fn>).mock.calls.filter(([event]) => event === name).map(([, payload]) => payload);
const terminal = () => getTerminalLogs().join('\n');

beforeEach(() => {
  ({ backend, plane } = startCloudSession({
    now: NOW,
    serviceUrl: `${BASE}/`,
    tokenExpiry: FAR,
    handlers: { hash_file_sha256: () => DIGEST, r2_stream_put_presigned: () => 1000 },
  }));
  window.localStorage.setItem('auth_user', JSON.stringify({ uid: 'user-1' }));
  backend.files.set('/in/clip.mp4', 1000);
});

afterEach(endCloudSession);

describe('cloud executor main road', () => {
  it('uploads, starts, follows the record through its stages and downloads the output', async () => {
    plane.jobRecords = sequence(
      { status: 'provisioning' },
      { status: 'running', frame: 0, fps: 0, progress: 0 },
      { status: 'running', frame: 10, total: 100, fps: 12.5, eta: 7, progress: 10 },
      { status: 'completed', frame: 100, total: 100, progress: 100, outputKey: 'outputs/J.mp4' },
    );
    const outcome = start();
    await vi.advanceTimersByTimeAsync(5000);
    expect(await outcome).toBe('resolved');

    expect(emitted('processing-stage')).toEqual(['preparing', 'uploading', 'provisioning', 'provisioning', 'finalizing', 'finalizing']);
    expect(emitted('processing-log')).toEqual([JSON.stringify({ type: 'completion', jobId: 'J', outputPath: '/out/clip_out.mp4' })]);
    expect(emitted('processing-stats')).toContainEqual({ jobId: 'J', frame: 10, total: 100, fps: 12.5, eta: 7, progress: 10, status: 'running' });

    const intent = plane.paths('/api/create-job-intent')[0]!;
    expect(intent.body).toEqual({ fileSize: 1000, contentType: 'video/mp4', inputSha256: DIGEST.toLowerCase() });
    expect(backend.commandCalls('r2_stream_put_presigned')).toEqual([
      { params: { upload_url: 'https://r2.test/put/in?X-Amz-Signature=upsecret', local_path: '/in/clip.mp4', content_type: 'video/mp4' } },
    ]);
    expect(plane.paths('/api/process')[0]!.body).toEqual({ jobId: 'J', inputKey: 'inputs/abc', processingParams: PARAMS, gpuType: 'l40s' });
    expect(backend.commandCalls('r2_stream_get_presigned')).toEqual([
      { params: { download_url: 'https://r2.test/get/out?X-Amz-Signature=downsecret', dest_path: '/out/clip_out.mp4' } },
    ]);
    expect(backend.files.get('/out/clip_out.mp4')).toBe(2000);
    for (const request of plane.requests) expect(request.authorization).toMatch(/^Bearer ey/);
    // The record is created ahead of the workers with the id and status only; the end writes nothing.
    expect(fakeDatabase.writes()).toEqual([{ jobId: 'J', status: 'preparing' }]);
    expect(JSON.parse(window.localStorage.getItem('tavro-queue-state-v1')!).currentJobId).toBe('J');
    expect(getActiveCloudJobId()).toBeNull();
    expect(terminal()).toContain('[Cloud] Job initialized: J');
    expect(terminal()).toContain('[tavro] Cloud output downloaded: /out/clip_out.mp4');
  });

  it.each([
    ['uploadRequired false without URL reuses the stored input', { uploadRequired: false }, 0],
    ['an upload URL without uploadRequired uploads', { uploadRequired: undefined }, 1],
  ])('%s', async (_name, change, uploads) => {
    plane.intent = { ...(plane.intent as object), uploadUrl: uploads ? 'https://r2.test/put/in?sig=1' : null, ...change };
    plane.jobRecords = sequence({ status: 'completed', outputKey: 'k' });
    const outcome = start();
    await vi.advanceTimersByTimeAsync(2000);
    expect(await outcome).toBe('resolved');
    expect(backend.commandCalls('r2_stream_put_presigned')).toHaveLength(uploads);
    expect(terminal().includes('[Cloud] Reusing existing input video from object storage.')).toBe(uploads === 0);
  });

  it.each([
    ['a blank job id', { jobId: '  ', inputKey: 'k', uploadRequired: false }, 'create-job-intent returned an invalid response.'],
    ['an upload without URL', { jobId: 'J', inputKey: 'k', uploadRequired: true }, 'create-job-intent returned uploadRequired=true without an uploadUrl.'],
    ['an answer that is no object', 'oops', 'create-job-intent returned an invalid response.'],
  ])('a job intent with %s fails before anything is stored', async (_name, intent, text) => {
    plane.intent = intent;
    const error = await start();
    expect((error as Error).message).toBe(text);
    expect(getQueueState().currentJobId).toBeNull();
    expect(plane.paths('/api/process')).toHaveLength(0);
    expect(fakeDatabase.writes()).toEqual([]);
  });

  it.each([
    ['parameters that are not JSON', '{oops', /^Invalid processing config JSON: /],
    ['no input path', { outputDir: '/out', outputFilename: 'a.mp4' }, /^Cloud processing config missing inputVideo\/file path\.$/],
    ['no output name', { inputVideo: '/in/clip.mp4', outputDir: '/out' }, /^Cloud processing config missing outputDir\/outputFilename/],
    ['an empty input file', { ...PARAMS, inputVideo: '/in/empty.mp4' }, /^Unable to determine input file size for R2 upload\.$/],
  ])('%s fails before any request reaches the control plane', async (_name, params, text) => {
    backend.files.set('/in/empty.mp4', 0);
    const error = await start(params);
    expect((error as Error).message).toMatch(text);
    expect(plane.requests).toEqual([]);
  });

  it('a fingerprint that is not a SHA-256 digest, or a hashing failure, stops the run', async () => {
    backend.table.hash_file_sha256 = () => 'abc';
    expect(((await start()) as Error).message).toBe('Unable to determine input file fingerprint for cloud upload.');
    backend.table.hash_file_sha256 = () => {
      throw 'Local file does not exist: /in/clip.mp4';
    };
    expect(((await start()) as Error).message).toBe('Cloud execution failed: Local file does not exist: /in/clip.mp4');
  });

  it('a failed upload names the cause without the presigned signature and records the job as failed', async () => {
    backend.table.r2_stream_put_presigned = () => {
      throw 'R2 PUT request failed: connection reset for https://r2.test/put/in?X-Amz-Signature=upsecret';
    };
    const error = (await start()) as Error;
    expect(error.message).toBe('Cloud execution failed: R2 PUT request failed: connection reset for https://r2.test/put/in?[redacted]');
    expect(terminal()).not.toContain('upsecret');
    expect(fakeDatabase.writes()).toEqual([{ jobId: 'J', status: 'failed', userId: 'user-1' }]);
    expect(getActiveCloudJobId()).toBeNull();
  });

  it('a refused start or output URL fails with the status and the answer', async () => {
    plane.routes.set('POST /api/process', () => ({ status: 500, body: 'worker pool busy' }));
    expect(((await start()) as Error).message).toBe('process failed (500): worker pool busy');

    plane.routes.set('POST /api/process', () => ({ status: 200, body: {} }));
    plane.jobRecords = sequence({ status: 'completed', outputKey: 'k' });
    plane.routes.set('GET /api/download-url', () => ({ status: 200, body: { downloadUrl: ' ' } }));
    const outcome = start();
    await vi.advanceTimersByTimeAsync(1000);
    expect(((await outcome) as Error).message).toBe('download-url returned an invalid response (missing downloadUrl).');
  });
});

describe('cloud job failure decisions', () => {
  it('"failed" without exit code ends the run only after 10 s of consecutive failed rounds', async () => {
    // 0-2: failed, 3: running (the stretch starts again), then failed for good.
    plane.jobRecords = (round) => ({ status: 200, body: round === 3 ? { status: 'running' } : { status: 'failed' } });
    let settled: unknown = null;
    const outcome = start().then((value) => (settled = value));
    await vi.advanceTimersByTimeAsync(12_000);
    expect(settled).toBeNull();
    await vi.advanceTimersByTimeAsync(2_000);
    expect(((await outcome) as Error).message).toBe('Cloud job J ended with status=failed exitCode=unknown');
    expect(terminal().match(/ambiguous failed status/g)).toHaveLength(2);
    expect(fakeDatabase.writes().at(-1)).toEqual({ jobId: 'J', status: 'failed', userId: 'user-1' });
  });

  it('"failed" with exit code 2 ends the run at once; with an output key it keeps polling', async () => {
    plane.jobRecords = sequence({ status: 'failed', exitCode: 2 });
    const outcome = start();
    await vi.advanceTimersByTimeAsync(0);
    expect(((await outcome) as Error).message).toBe('Cloud job J ended with status=failed exitCode=2');

    plane.jobRecords = (round) => ({ status: 200, body: round < 20 ? { status: 'failed', outputKey: 'k' } : { status: 'completed', outputKey: 'k' } });
    const second = start();
    await vi.advanceTimersByTimeAsync(20_000);
    expect(await second).toBe('resolved');
  });

  it('"completed" without output key fails after 15 s; a key that comes in time lets the download go ahead', async () => {
    plane.jobRecords = sequence({ status: 'completed' });
    let settled: unknown = null;
    const outcome = start().then((value) => (settled = value));
    await vi.advanceTimersByTimeAsync(14_000);
    expect(settled).toBeNull();
    await vi.advanceTimersByTimeAsync(1_500);
    expect(((await outcome) as Error).message).toBe('Cloud job J completed but has no outputKey.');

    plane.jobRecords = (round) => ({ status: 200, body: round < 10 ? { status: 'completed' } : { status: 'completed', outputKey: 'k' } });
    const second = start();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(await second).toBe('resolved');
    expect(backend.commandCalls('r2_stream_get_presigned')).toHaveLength(1);
  });

  it('a job cancelled on the server without a local stop is not reported as completed', async () => {
    plane.jobRecords = sequence({ status: 'running', frame: 3, total: 10 }, { status: 'cancelled' });
    const outcome = start();
    await vi.advanceTimersByTimeAsync(2000);
    expect(((await outcome) as Error).message).toBe('Cloud job J was cancelled on the server before it produced an output.');
    expect(backend.commandCalls('r2_stream_get_presigned')).toEqual([]);
    // The server's final status stays: no "failed" is written over it.
    expect(fakeDatabase.writes()).toEqual([{ jobId: 'J', status: 'preparing' }]);
  });

  it('after 6 hours without an end the run times out', async () => {
    const outcome = start();
    await vi.advanceTimersByTimeAsync(6 * 3600 * 1000 + 2000);
    expect(((await outcome) as Error).message).toBe('Cloud job J timed out waiting for completion.');
    expect(terminal()).not.toContain('appears stuck');
  }, 60_000);

  it('a job that stays "preparing" for a minute gets one stuck warning', async () => {
    plane.jobRecords = sequence({ status: 'preparing' });
    const outcome = start();
    await vi.advanceTimersByTimeAsync(120_000);
    expect(terminal().match(/Job appears stuck in "preparing" state/g)).toHaveLength(1);
    updateQueueState({ stopped: true, stopFlag: true });
    await vi.advanceTimersByTimeAsync(1000);
    expect(await outcome).toBe('resolved');
  });
});

describe('job record reads', () => {
  it.each([
    ['a 404 without job_not_found', { status: 404, body: 'Cannot GET' }, '[Cloud] tavro-web is missing /api/job-status.'],
    ['a 404 with job_not_found', { status: 404, body: '{"error":"job_not_found"}' }, null],
    ['a 401', { status: 401, body: 'expired' }, '[Cloud] job-status polling failed; falling back to direct Convex polling (job-status failed (401): expired)'],
    ['a network error', new Error('connect ECONNREFUSED'), '[Cloud] job-status polling failed; falling back to direct Convex polling (connect ECONNREFUSED)'],
  ])('%s falls back to the database, with at most one line per run', async (_name, reply, line) => {
    plane.jobRecords = () => reply as never;
    fakeDatabase.records.set('J', { status: 'running', frame: 1 });
    const outcome = start();
    await vi.advanceTimersByTimeAsync(3000);
    fakeDatabase.records.set('J', { status: 'completed', outputKey: 'k' });
    await vi.advanceTimersByTimeAsync(1000);
    expect(await outcome).toBe('resolved');
    const fallbackLines = getTerminalLogs().filter((l) => l.includes('Falling back') || l.includes('falling back'));
    if (line) expect(fallbackLines).toEqual([expect.stringContaining(line)]);
    else expect(fallbackLines).toEqual([]);
    expect(fakeDatabase.calls.filter((c) => c.name === 'jobs:getJob').length).toBeGreaterThan(3);
  });

  it('a long poll carries a refreshed token once the first one expired', async () => {
    const soon = NOW / 1000 + 120;
    window.sessionStorage.setItem('auth_id_token', makeToken('user-1', soon, 'first'));
    window.localStorage.setItem('auth_provider', 'google');
    window.sessionStorage.setItem('auth_refresh_token', 'refresh-1');
    const fresh = makeToken('user-1', FAR, 'second');
    backend.table.google_refresh_token = () => ({ idToken: fresh, accessToken: 'at' });
    backend.table.secure_store_set = () => null;
    plane.jobRecords = (round) => ({ status: 200, body: round < 200 ? { status: 'running', frame: round } : { status: 'completed', outputKey: 'k' } });
    const outcome = start();
    await vi.advanceTimersByTimeAsync(200 * 750 + 2000);
    expect(await outcome).toBe('resolved');
    expect(plane.requests[0]!.authorization).not.toBe(`Bearer ${fresh}`);
    expect(plane.paths('/api/download-url')[0]!.authorization).toBe(`Bearer ${fresh}`);
    expect(backend.commandCalls('google_refresh_token').length).toBeGreaterThan(0);
  });
});

describe('stopping a cloud job', () => {
  it('a stop while polling ends the run quietly; the record is stopped with cancelRequested, written once', async () => {
    const { stopQueueRun } = await import('../queue/stopQueueRun');
    backend.table.kill_modal_cloud = () => 'No active Modal process';
    backend.table.finalize_partial_output = () => 'none';
    updateQueueState({ items: [{ id: 'a', isPipeline: false, status: 'processing', progress: 5, createdAt: '', inputVideo: '/in/clip.mp4', outputPath: '/out', useModal: true }] });
    const outcome = start();
    await vi.advanceTimersByTimeAsync(2000);
    expect(getActiveCloudJobId()).toBe('J');

    await stopQueueRun({ isProcessing: true, lifecycle: 'idle' });
    await vi.advanceTimersByTimeAsync(1000);
    expect(await outcome).toBe('resolved');
    expect(backend.commandCalls('kill_modal_cloud')).toHaveLength(1);
    expect(plane.paths('/api/cancel-job').map((r) => r.body)).toEqual([{ jobId: 'J' }]);
    expect(fakeDatabase.writes().at(-1)).toEqual({ jobId: 'J', status: 'stopped', cancelRequested: true, userId: 'user-1' });
    expect(terminal()).toContain('[Cloud] Modal cancel confirmed for job J.');
    expect(getQueueState().currentJobId).toBeNull();
    expect(getActiveCloudJobId()).toBeNull();
    expect(getQueueState().items[0]!.status).toBe('stopped');
    // What the next start-up reads: it must not follow the stopped job again.
    expect(JSON.parse(localStorage.getItem('tavro-queue-state-v1')!).currentJobId).toBeNull();

    const writes = fakeDatabase.writes().length;
    expect(await requestCloudJobStop('J')).toBe(true);
    expect(fakeDatabase.writes()).toHaveLength(writes);
  });

  it('a stop that the control plane refuses and the database cannot record is reported as not sent', async () => {
    plane.routes.set('POST /api/cancel-job', () => ({ status: 502, body: 'bad gateway' }));
    fakeDatabase.failures.set('jobs:updateJobStatus', 3);
    const result = requestCloudJobStop('K');
    await vi.advanceTimersByTimeAsync(2000);
    expect(await result).toBe(false);
    expect(fakeDatabase.writes()).toHaveLength(3);

    plane.routes.set('POST /api/cancel-job', () => ({ status: 200, body: { cancelled: false, cancelRequested: true, reason: 'worker busy' } }));
    const second = requestCloudJobStop('K');
    await vi.advanceTimersByTimeAsync(2000);
    expect(await second).toBe(true);
    expect(terminal()).toContain('[Cloud] Stop request recorded for job K (worker busy).');
  });
});
