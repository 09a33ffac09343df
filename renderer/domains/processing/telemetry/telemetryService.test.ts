// @vitest-environment jsdom
// The benchmark upload at the backend database client's seam: the real client posts to a stubbed
// fetch, the hardware comes through a fake command bridge.
import { createHash } from 'node:crypto';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeInternals } from '../../../test/fakeShell';
import { DEFAULT_SETTINGS, updateSettings } from '../../settings/settingsStore';
import { getBenchmarkState, getEntriesPendingUpload, recordRun, resetBenchmarks } from './benchmarkStore';
import { fallbackHash, maybeUploadBenchmarks, resetTelemetryService } from './telemetryService';
import { setSessionTokenSource } from '../../backendDatabase/convexClient';

interface Posted {
  url: string;
  path: string;
  args: Record<string, unknown>;
  authorization: string | null;
}

const HARDWARE = { cpu: { model: 'Ryzen 9 7950X', cores: 16, threads: 32 }, memory: { total: 1, available: 1 }, gpu: [{ name: 'RTX 4090', vendor: 'NVIDIA', vram_mb: 24576 }] };
const SYSTEM = { platform: 'linux', cpu_count: 32, total_memory: 1 };
const sha16 = (text: string) => createHash('sha256').update(text).digest('hex').slice(0, 16);

let posted: Posted[];
let refuse: (args: Record<string, unknown>) => boolean;
let invoke: ReturnType<typeof installFakeInternals>['invoke'];
let hardwareFails: boolean;
/** The signed-in session's ID token, as the client's token source gives it. */
let sessionToken: string | null;

beforeEach(() => {
  window.localStorage.clear();
  window.sessionStorage.clear();
  resetBenchmarks();
  resetTelemetryService();
  updateSettings({ ...DEFAULT_SETTINGS, sendPerformanceLogs: true });
  posted = [];
  refuse = () => false;
  hardwareFails = false;
  sessionToken = null;
  setSessionTokenSource(() => sessionToken);
  ({ invoke } = installFakeInternals(async (cmd) => {
    if (hardwareFails) throw 'probe failed';
    if (cmd === 'get_hardware_info') return HARDWARE;
    if (cmd === 'get_system_info') return SYSTEM;
    return null;
  }));
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string, init: RequestInit) => {
      const body = JSON.parse(String(init.body)) as { path: string; args: Array<Record<string, unknown>> };
      const headers = init.headers as Record<string, string>;
      const args = body.args[0]!;
      posted.push({ url, path: body.path, args, authorization: headers.Authorization ?? null });
      const answer = refuse(args) ? { status: 'error', errorMessage: 'refused', logLines: [] } : { status: 'success', value: null, logLines: [] };
      return new Response(JSON.stringify(answer), { status: refuse(args) ? 560 : 200, headers: { 'Content-Type': 'application/json' } });
    }),
  );
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  delete window.__TAVRO_SHELL_INTERNALS__;
});

const hardwareCalls = () => invoke.mock.calls.filter(([cmd]) => cmd === 'get_hardware_info').length;

describe('benchmark upload', () => {
  it('sends nothing and asks nothing of the hardware without consent or without pending runs', async () => {
    updateSettings({ sendPerformanceLogs: false });
    recordRun('rife-46', 'rife', '1920x1080', 'TRT', 48);
    await maybeUploadBenchmarks();
    updateSettings({ sendPerformanceLogs: true });
    resetBenchmarks();
    await maybeUploadBenchmarks();
    expect(posted).toEqual([]);
    expect(hardwareCalls()).toBe(0);
  });

  it("submits each pending entry's aggregate with the hardware and the user's token; a refused one stays pending and goes again with its new runs", async () => {
    sessionToken = 'id-token-1';
    recordRun('rife-46', 'rife', '1920 x 1080', 'TRT', 40);
    recordRun('rife-46', 'rife', '1920x1080', 'trt', 50);
    recordRun('animevideov3', 'esrgan', '640x360', 'ncnn', 12);
    refuse = (args) => args.modelId === 'animevideov3';
    await maybeUploadBenchmarks();

    const fingerprint = sha16('Ryzen 9 7950X|RTX 4090|24576');
    expect(posted.map((p) => [p.url, p.path, p.authorization])).toEqual([
      ['https://db.tavro.app/api/mutation', 'benchmarks:submitBenchmark', 'Bearer id-token-1'],
      ['https://db.tavro.app/api/mutation', 'benchmarks:submitBenchmark', 'Bearer id-token-1'],
    ]);
    expect(posted[0]!.args).toEqual({
      hardwareFingerprint: fingerprint,
      cpu: 'Ryzen 9 7950X',
      gpu: 'RTX 4090',
      vramMb: 24576,
      os: 'linux',
      modelId: 'rife-46',
      engine: 'rife',
      resolution: '1920x1080',
      backend: 'trt',
      avgFps: 45,
      runCount: 2,
    });
    expect(getBenchmarkState().hardwareFingerprint).toBe(fingerprint);
    expect(getEntriesPendingUpload().map((e) => e.modelId)).toEqual(['animevideov3']);

    // The next local run: only the refused entry, now with two runs; the hardware is not asked again.
    refuse = () => false;
    recordRun('animevideov3', 'esrgan', '640x360', 'ncnn', 14);
    await maybeUploadBenchmarks();
    expect(posted.slice(2).map((p) => [p.args.modelId, p.args.runCount, p.args.avgFps])).toEqual([['animevideov3', 2, 13]]);
    expect(hardwareCalls()).toBe(1);
    expect(getEntriesPendingUpload()).toEqual([]);
  });

  it('submits "unknown" hardware when the query fails, without a token, and queries again next time', async () => {
    hardwareFails = true;
    recordRun('rife-46', 'rife', '1920x1080', 'trt', 30);
    await maybeUploadBenchmarks();
    expect(posted[0]!.authorization).toBeNull();
    expect(posted[0]!.args).toMatchObject({ hardwareFingerprint: 'unknown', cpu: 'unknown', gpu: 'unknown', os: 'unknown' });
    expect(posted[0]!.args).not.toHaveProperty('vramMb');
    expect(getBenchmarkState().hardwareFingerprint).toBe('');

    hardwareFails = false;
  sessionToken = null;
  setSessionTokenSource(() => sessionToken);
    recordRun('rife-46', 'rife', '1920x1080', 'trt', 30);
    await maybeUploadBenchmarks();
    expect(posted[1]!.args).toMatchObject({ cpu: 'Ryzen 9 7950X', runCount: 2 });
  });

  it('runs overlapping uploads one after the other, so that each run is submitted once', async () => {
    recordRun('rife-46', 'rife', '1920x1080', 'trt', 30);
    const first = maybeUploadBenchmarks();
    // A run that finishes while the first upload is on its way, and its own upload call.
    recordRun('rife-46', 'rife', '1920x1080', 'trt', 40);
    const second = maybeUploadBenchmarks();
    const third = maybeUploadBenchmarks();
    await Promise.all([first, second, third]);
    // The first round took one run; the calls made meanwhile join one more round for the second.
    expect(posted.map((p) => p.args.runCount)).toEqual([1, 2]);
    recordRun('rife-46', 'rife', '1920x1080', 'trt', 50);
    await maybeUploadBenchmarks();
    expect(posted.map((p) => p.args.runCount)).toEqual([1, 2, 3]);
  });

  it('hashes with the rolling 32-bit fallback where no digest exists', () => {
    expect(fallbackHash('abc')).toBe('00017862');
    expect(fallbackHash('')).toBe('00000000');
  });
});
