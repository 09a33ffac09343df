import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { resolveCloudBackend } from './cloudBackend';
import { clearCloudBenchmarkCache, estimateCloudProcessingTime, getCloudBenchmark, recordCloudBenchmarkFps } from './cloudBenchmarkService';
import { CloudJobSyncTracker } from './cloudJobSyncTracker';
import { resolveCloudScriptNameForQueueItem } from './cloudRecovery';
import { resolveCloudEffectScriptName, resolveCloudModalGpuType, resolveCloudScriptName } from './cloudScripts';
import { emitModalProgress } from './cloudEvents';
import { fakeDatabase } from './testing/fakeCloud';
import { installFakeShellApi } from '../../../test/fakeShell';

vi.mock('../../backendDatabase/convexClient', async () => (await import('./testing/fakeCloud')).fakeConvexClientModule());

describe('cloud scripts, compute profiles and backends', () => {
  it.each([
    ['Optical Flow - RIFE (TensorRT)', 'rife', 'rife.py'],
    ['gmfss-union', 'rife', 'gmfss.py'],
    ['shufflecugan-tensorrt', 'cugan', 'shufflecugan.py'],
    ['Real ESRGAN - x4', 'cugan', 'esrgan.py'],
    ['my-esrgan-variant', 'rife', 'esrgan.py'],
    ['TheMagicEMAModel', 'rife', 'ema.py'],
    ['', 'cugan', 'cugan.py'],
    ['unknown engine', 'esrgan', 'esrgan.py'],
  ])('engine %j with fallback %s runs %s', (engine, fallback, script) => {
    expect(resolveCloudScriptName(engine, fallback)).toBe(script);
  });

  it('an unknown fallback key is refused', () => {
    expect(() => resolveCloudScriptName('nothing', 'nope')).toThrow("Unsupported cloud engine 'nothing'");
  });

  it('effects: a cloud script for the eight known types, and always a CPU worker', () => {
    expect(resolveCloudEffectScriptName(' QTGMC ')).toBe('qtgmc.py');
    expect(resolveCloudEffectScriptName('custom')).toBeNull();
    for (const type of ['color_fix', 'chroma_key', 'sharpening', 'line_darken', 'temporal_fix', 'qtgmc', 'warp_sharpen', 'descale']) {
      expect(resolveCloudModalGpuType({ jobKind: 'effect', effectType: type, userGpuType: 'h100' })).toBe('cpu');
    }
  });

  it.each([
    [{ jobKind: 'upscaling', userGpuType: 'H100' }, 'h100'],
    [{ jobKind: 'interpolation', userGpuType: 'tpu' }, 'l40s'],
    [{ jobKind: 'interpolation' }, 'l40s'],
    [{ jobKind: 'restoration', userGpuType: 'cpu' }, 'cpu'],
    [{ jobKind: 'pass_resize', userGpuType: 'a100_80' }, 'cpu'],
  ] as const)('compute profile of %j is %s', (options, profile) => {
    expect(resolveCloudModalGpuType(options)).toBe(profile);
  });

  it.each([
    ['ifrnet-v2', 'trt', 'pytorch-cuda'],
    ['rife', 'TRT_RTX', 'trt-rtx'],
    ['rife', 'directml', 'trt'],
    ['cugan', undefined, 'trt'],
  ])('backend of %s asked for %s is %s', (engine, requested, backend) => {
    expect(resolveCloudBackend(engine, requested)).toBe(backend);
  });

  it.each([
    [{ type: 'interpolation', engine: '' }, 'rife.py'],
    [{ type: 'upscaling', engine: 'shufflecugan' }, 'shufflecugan.py'],
    [{ type: 'restoration' }, 'esrgan.py'],
    [{ type: 'pass_resize' }, 'pass_resize.py'],
    [{ type: 'sharpening' }, 'sharpening.py'],
    [{ type: 'custom' }, 'custom'],
    [{ type: '' }, 'cloud_job'],
  ])('a persisted item %j reconnects with %s', (item, script) => {
    expect(resolveCloudScriptNameForQueueItem(item)).toBe(script);
  });
});

describe('cloud benchmarks', () => {
  beforeEach(() => {
    fakeDatabase.reset();
    clearCloudBenchmarkCache();
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
  });
  afterEach(() => vi.restoreAllMocks());

  it('two runs of 30 and 60 fps leave a mean of 45 over 2 runs, answered from the cache', async () => {
    await recordCloudBenchmarkFps(' rife-46 ', 'l40s', ' 1920 X 1080 ', 30);
    await recordCloudBenchmarkFps('rife-46', 'l40s', '1920x1080', 60);
    await recordCloudBenchmarkFps('rife-46', 'l40s', '1920x1080', 0);
    expect(fakeDatabase.writes('benchmarks:recordCloudBenchmark')).toEqual([
      { modelId: 'rife-46', gpuType: 'l40s', resolution: '1920x1080', avgFps: 30 },
      { modelId: 'rife-46', gpuType: 'l40s', resolution: '1920x1080', avgFps: 60 },
    ]);
    expect(await getCloudBenchmark('rife-46', 'l40s', '1920x1080')).toEqual({ avgFps: 45, totalRuns: 2 });
    expect(fakeDatabase.calls.filter((c) => c.name === 'benchmarks:getCloudBenchmark')).toEqual([]);
  });

  it('a refused write rejects and leaves the cache; a failed read answers null', async () => {
    fakeDatabase.failures.set('benchmarks:recordCloudBenchmark', 1);
    await expect(recordCloudBenchmarkFps('', 'h100', '', 25)).rejects.toThrow('refused');
    fakeDatabase.failures.set('benchmarks:getCloudBenchmark', 1);
    expect(await getCloudBenchmark('', 'h100', '')).toBeNull();
    expect(estimateCloudProcessingTime(30, 300)).toEqual({ seconds: 10, reliable: true });
    expect(estimateCloudProcessingTime(0, 300)).toBeNull();
  });
});

describe('cloud job sync', () => {
  it('progress is pushed for every tracked job, not only the first', () => {
    const pushed: number[] = [];
    const stages: string[] = [];
    const tracker = new CloudJobSyncTracker({
      pushStats: (patch) => patch.progress !== undefined && pushed.push(patch.progress),
      pushFps: () => undefined,
      pushStage: (stage) => stages.push(stage),
      setCurrentFrame: () => undefined,
      setTotalFrames: () => undefined,
    });
    tracker.track('A');
    tracker.apply({ status: 'running', frame: 0, fps: 0, progress: 0 });
    tracker.apply({ status: 'running', progress: 60 });
    tracker.apply({ status: 'running', progress: 40 });
    tracker.apply({ status: 'completed', progress: 100 });
    tracker.track('B');
    tracker.apply({ status: 'running', frame: 25, total: 100 });
    expect(pushed).toEqual([60, 100, 25]);
    // The stage is pushed with every record; the statistics hook drops repeats.
    expect(stages).toEqual(['processing', 'processing', 'finalizing', 'processing']);
  });

  it('a launcher output line with a progress object is re-emitted as statistics', () => {
    const shell = installFakeShellApi();
    expect(emitModalProgress('progress {"frame": 3, "fps": 9} done')).toBe(true);
    expect(emitModalProgress('{"message": "hello"}')).toBe(false);
    expect(emitModalProgress('plain text')).toBe(false);
    expect(shell.api.event.emit).toHaveBeenCalledWith('processing-stats', { frame: 3, fps: 9 });
  });
});
