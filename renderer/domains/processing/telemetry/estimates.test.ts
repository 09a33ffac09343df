import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { QueueItem } from '../queue/types';

vi.setConfig({ testTimeout: 30_000 });

async function load() {
  vi.resetModules();
  const [benchmarks, estimate, collector, progress] = await Promise.all([
    import('./benchmarkStore'),
    import('./queueTimeEstimate'),
    import('./fpsCollector'),
    import('./progressStore'),
  ]);
  return { benchmarks, ...estimate, collector, progress };
}

const item = (extra: Partial<QueueItem> = {}): QueueItem => ({
  id: 'a',
  type: 'interpolation',
  isPipeline: false,
  status: 'pending',
  progress: 0,
  createdAt: '',
  inputVideo: '/in/a.mp4',
  outputPath: '/out',
  model: 'rife',
  backend: 'trt',
  dimensions: '1920x1080',
  ...extra,
});

beforeEach(() => window.localStorage.clear());

describe('benchmarks', () => {
  it.each([
    [[10, 12, 11, 50, 9], 11],
    [[10, 20], 15],
    [[7], 7],
    [[], 0],
  ])('trimmed mean of %j is %d', async (samples, mean) => {
    const { benchmarks } = await load();
    expect(benchmarks.trimmedMean(samples)).toBe(mean);
  });

  it('keeps 20 samples, counts every run and is reliable from the third run', async () => {
    const { benchmarks } = await load();
    benchmarks.recordRun(' RIFE ', 'rife-trt', '1280 x 720', 'TRT', 10);
    benchmarks.recordRun('RIFE', 'rife-trt', '1280x720', 'trt', 10);
    expect(benchmarks.getEstimate('RIFE', '1280x720', 'trt')).toEqual({ avgFps: 10, runCount: 2, reliable: false });
    for (let i = 0; i < 19; i++) benchmarks.recordRun('RIFE', 'rife-trt', '1280x720', 'trt', 10);
    const entry = Object.values(benchmarks.getBenchmarkState().entries)[0]!;
    expect(entry.fpsSamples).toHaveLength(20);
    expect(entry.runCount).toBe(21);
    expect(Object.keys(benchmarks.getBenchmarkState().entries)).toEqual(['RIFE_1280x720_trt']);
    expect(benchmarks.getEstimate('RIFE', '1280x720', 'trt')!.reliable).toBe(true);
  });

  it('the collector averages the FPS the progress store reports', async () => {
    const { collector, progress } = await load();
    const fps = new collector.FpsCollector();
    fps.start();
    for (const value of [10, 12, 11, 50, 9]) progress.updateProgressState({ fpsValue: value });
    progress.updateProgressState({ fpsValue: 0, fpsText: '' });
    expect(fps.stop()).toBe(11);
    progress.updateProgressState({ fpsValue: 99 });
    expect(fps.stop()).toBe(11);
  });
});

describe('queue time estimates', () => {
  it('a pending interpolation of 10 s at 24 fps x2 with a 48 fps benchmark takes 10 s', async () => {
    const { benchmarks, estimateQueueItemTime } = await load();
    for (let i = 0; i < 3; i++) benchmarks.recordRun('rife', 'rife', '1920x1080', 'trt', 48);
    expect(await estimateQueueItemTime(item({ duration: 10, fps: 24 }))).toEqual({ seconds: 10, reliable: true, avgFps: 48 });
    expect(await estimateQueueItemTime(item({ duration: 10, fps: 24, status: 'completed' }))).toBeUndefined();
    expect(await estimateQueueItemTime(item({ fps: 24 }))).toBeUndefined();
  });

  it('an upscale to 4x with a model of native scale 2 takes two passes at half the FPS', async () => {
    const { benchmarks, estimateQueueItemTime } = await load();
    benchmarks.recordRun('animevideov3', 'esrgan', '1920x1080', 'ncnn', 30);
    const result = await estimateQueueItemTime(
      item({ type: 'upscaling', model: 'animevideov3', backend: 'ncnn', scale: '4x', duration: 2, fps: 30 }),
    );
    expect(result).toEqual({ seconds: 4, reliable: false, avgFps: 15 });
  });

  it('counts edited segments instead of the duration', async () => {
    const { baseFrameCount } = await load();
    const segments = [
      { startTime: 0, endTime: 2, originalIndex: 0, clipPath: 'a' },
      { startTime: 5, endTime: 4, originalIndex: 1, clipPath: 'a' },
      { startTime: 1, endTime: Number.NaN, originalIndex: 2, clipPath: 'a' },
    ];
    expect(baseFrameCount(item({ duration: 100, fps: 10, editedSegments: segments }))).toBe(20);
    expect(baseFrameCount(item({ duration: 1.01 }))).toBe(31);
  });

  it('a pipeline estimate follows frames and sizes across steps, and fails when a step has no benchmark', async () => {
    const { benchmarks, estimateQueueItemTime } = await load();
    benchmarks.recordRun('up2x', 'esrgan', '1280x720', 'ncnn', 10);
    benchmarks.recordRun('rife', 'rife', '2560x1440', 'trt', 40);
    const pipeline = item({
      isPipeline: true,
      type: undefined,
      dimensions: '1280x720',
      duration: 1,
      fps: 10,
      pipelineSteps: [
        { id: 's0', type: 'pass_resize', passResizeLongestEdge: 32 },
        { id: 's1', type: 'upscaling', model: 'up2x', backend: 'ncnn', scale: '2x' },
        { id: 's2', type: 'interpolation', model: 'rife', backend: 'trt', interpolationMultiplier: 2 },
      ],
    });
    expect(await estimateQueueItemTime(pipeline)).toEqual({ seconds: 1.5, reliable: false, avgFps: 20 });
    const missing = { ...pipeline, pipelineSteps: [...pipeline.pipelineSteps!, { id: 's3', type: 'sharpening', model: 'none' }] };
    expect(await estimateQueueItemTime(missing)).toBeUndefined();
  });
});
