import { describe, expect, it } from 'vitest';
import { applyResumeAdjustedProgress, getResumeBaselinePercent, resolvePipelineParentId } from './displayProgress';
import { ensureFileExtension, resolveQueueItemOutputContainer } from './outputFiles';
import { isLikelyFilePath, isValidFinalOutputCandidate } from './pathPolicy';
import { computeResumeStartSeconds } from './resumeTail';
import { configuredSuffix, resolveResumeOutputTarget, sanitizeResumeOutputName } from './resumeOutput';
import { buildStoppedQueueItemFromCheckpoint } from './stopCheckpoint';
import { isManagedTempPath } from './tempArtifacts';
import type { QueueItem } from './types';

const item = (extra: Partial<QueueItem> = {}): QueueItem => ({
  id: 'job-1',
  type: 'upscaling',
  isPipeline: false,
  status: 'processing',
  progress: 0,
  createdAt: '2026-01-01T00:00:00.000Z',
  inputVideo: '/in/clip.mp4',
  outputPath: '/out',
  outputFileName: 'clip_out.mp4',
  ...extra,
});

describe('resume-adjusted display progress', () => {
  it.each([
    { name: 'duration 100, base 40: raw 50', extra: { duration: 100, resumeBaseSeconds: 40 }, raw: 50, shown: 70, baseline: 40 },
    { name: 'duration 100, base 40: raw 0', extra: { duration: 100, resumeBaseSeconds: 40 }, raw: 0, shown: 0, baseline: 40 },
    { name: 'duration 100, base 40: raw 100', extra: { duration: 100, resumeBaseSeconds: 40 }, raw: 100, shown: 100, baseline: 40 },
    { name: 'percent 30 without duration: raw 10', extra: { resumeProgressPercent: 30 }, raw: 10, shown: 37, baseline: 30 },
    { name: 'no resume context', extra: {}, raw: 42.4, shown: 42, baseline: 0 },
    { name: 'raw above 100 is clamped', extra: {}, raw: 140, shown: 100, baseline: 0 },
  ])('$name', ({ extra, raw, shown, baseline }) => {
    expect(applyResumeAdjustedProgress(item(extra), raw)).toBe(shown);
    expect(getResumeBaselinePercent(item(extra))).toBe(baseline);
  });

  it('finds the parent of a pipeline step id', () => {
    expect(resolvePipelineParentId('job-1-abc_step2')).toBe('job-1-abc');
    expect(resolvePipelineParentId('job-1-abc')).toBeUndefined();
  });
});

describe('output names', () => {
  it.each([
    ['clip', '.mp4', 'clip.mp4'],
    ['clip', 'mkv', 'clip.mkv'],
    [' clip.mov ', '.mp4', 'clip.mov'],
    ['clip', 'frames', 'clip'],
    ['clip', '', 'clip'],
    ['   ', '.mp4', ''],
  ])('ensureFileExtension(%j, %j) = %j', (name, container, expected) => {
    expect(ensureFileExtension(name, container)).toBe(expected);
  });

  it('takes the container from the encoder settings first', () => {
    expect(resolveQueueItemOutputContainer(item({ encoderSettings: { codec: 'x265', container: 'mkv' }, container: '.mp4' }))).toBe('.mkv');
    expect(resolveQueueItemOutputContainer(item({ encoderSettings: { codec: 'x264', container: 'frames' } }))).toBe('frames');
    expect(resolveQueueItemOutputContainer(item({ container: '.webm' }))).toBe('.webm');
    expect(resolveQueueItemOutputContainer(item())).toBe('.mp4');
  });
});

describe('path policy', () => {
  it.each([
    ['/out/a.mp4', true],
    ['/out/a.mp4/', false],
    ['/out/a', false],
    ['', false],
    ['C:\\out\\a.mkv', true],
  ])('isLikelyFilePath(%j) = %j', (path, expected) => {
    expect(isLikelyFilePath(path)).toBe(expected);
  });

  it.each([
    ['/out/a.mp4', true],
    ['/home/u/.tavro/temp/a.mp4', false],
    ['/out/partial_checkpoint_job_1.mp4', false],
    ['/out/resume_tail_job_1.mkv', false],
    ['/out/a.resume-tail.mp4', false],
    ['/in/clip.mp4', false],
  ])('isValidFinalOutputCandidate(%j) = %j', (path, expected) => {
    expect(isValidFinalOutputCandidate(path, '/in/clip.mp4')).toBe(expected);
  });

  it.each([
    ['/app/.tavro/temp/resume_tail_1.mkv', true],
    ['/app/pipeline_temp/job-1', true],
    ['/app/pipeline_temp/../../home', false],
    ['/out/partial.mp4', false],
  ])('isManagedTempPath(%j) = %j', (path, expected) => {
    expect(isManagedTempPath(path)).toBe(expected);
  });
});

describe('stopped item with resume data', () => {
  it.each([
    { name: 'frame 500 of 1000 of a 20 s source', input: { currentFrame: 500, totalFrames: 1000 }, extra: { duration: 20 }, seconds: 10 },
    { name: 'no total, fps 25', input: { currentFrame: 500, checkpointFps: 25 }, extra: { duration: 20 }, seconds: 20 },
    { name: 'resumed before from second 7', input: { currentFrame: 500, totalFrames: 1000 }, extra: { duration: 20, resumeBaseSeconds: 7 }, seconds: 17 },
    { name: 'nothing known keeps the old value', input: {}, extra: { resumeSeconds: 3 }, seconds: 3 },
  ])('$name', ({ input, extra, seconds }) => {
    const stopped = buildStoppedQueueItemFromCheckpoint({ item: item(extra), ...input });
    expect(stopped.status).toBe('stopped');
    expect(stopped.progress).toBe(0);
    expect(stopped.resumeSeconds).toBe(seconds);
  });

  it('takes a valid reported output as the final path, else the expected one', () => {
    const reported = buildStoppedQueueItemFromCheckpoint({ item: item(), progressLastOutputPath: '/elsewhere/x.mp4', partialPath: '/app/.tavro/temp/p.mp4' });
    expect(reported).toMatchObject({ resumeFinalOutputPath: '/elsewhere/x.mp4', resumePartialPath: '/app/.tavro/temp/p.mp4', resumeOriginalInputVideo: '/in/clip.mp4' });
    const expected = buildStoppedQueueItemFromCheckpoint({ item: item(), progressLastOutputPath: '/app/.tavro/temp/partial_checkpoint_1.mp4' });
    expect(expected.resumeFinalOutputPath).toBe('/out/clip_out.mp4');
  });
});

describe('resume start point', () => {
  it.each([
    { name: 'stored point is used', extra: { resumeSeconds: 40 }, inputs: { duration: 100, fps: 25, partialDuration: 0 }, start: 40 },
    { name: 'a readable partial wins over a stored point that lags it', extra: { resumeSeconds: 0.9 }, inputs: { duration: 2, fps: 25, partialDuration: 1.04 }, start: 1.04 },
    { name: 'stored 99 of 100 s is distrusted; partial length wins', extra: { resumeSeconds: 99 }, inputs: { duration: 100, fps: 25, partialDuration: 30 }, start: 30 },
    { name: 'from the frame ratio', extra: { resumeFrame: 250, resumeTotalFrames: 1000 }, inputs: { duration: 100, fps: 25, partialDuration: 0 }, start: 25 },
    { name: 'from the percent', extra: { resumeProgressPercent: 10 }, inputs: { duration: 100, fps: 25, partialDuration: 0 }, start: 10 },
    { name: 'from frame and fps', extra: { resumeFrame: 50 }, inputs: { duration: 0, fps: 25, partialDuration: 0 }, start: 2 },
    { name: 'base plus partial', extra: { resumeBaseSeconds: 7 }, inputs: { duration: 100, fps: 25, partialDuration: 3 }, start: 10 },
    { name: 'at the end becomes duration - 0.25', extra: { resumeBaseSeconds: 90 }, inputs: { duration: 100, fps: 25, partialDuration: 10 }, start: 99.75 },
    { name: 'a 0.2 s source gives 0.25', extra: { resumeBaseSeconds: 0.2 }, inputs: { duration: 0.2, fps: 25, partialDuration: 0.1 }, start: 0.25 },
    { name: 'nothing known gives 0.25', extra: {}, inputs: { duration: 0, fps: 0, partialDuration: 0 }, start: 0.25 },
  ])('$name', ({ extra, inputs, start }) => {
    expect(computeResumeStartSeconds(item(extra), inputs)).toBeCloseTo(start, 6);
  });
});

describe('resumed output names', () => {
  it('replaces a name made of the output folder and tail parts by stem, suffix and extension', () => {
    const videos = item({ outputPath: '/home/u/Videos', engine: 'RealESRGAN x4', scale: '4x', container: '.mkv' });
    expect(sanitizeResumeOutputName(videos, '/in/clip.mp4', 'Videos.resume-tail.mp4')).toBe('clip_esrgan_4x.mkv');
  });

  it.each([
    [{ type: 'interpolation', engine: 'RIFE 4.6', interpolationMultiplier: 4 }, 'rife_4x'],
    [{ type: 'interpolation' }, 'interpolation_2x'],
    [{ type: 'upscaling', engine: '', scale: undefined }, 'upscale_2x'],
    [{ type: 'restoration', engine: 'My Denoiser!' }, 'my-denoiser'],
    [{ type: 'sharpening', engine: '' }, 'output'],
  ] as const)('configured suffix of %j is %j', (extra, suffix) => {
    expect(configuredSuffix(item(extra as Partial<QueueItem>))).toBe(suffix);
  });

  it('keeps a valid stored final path and renames an output that would overwrite the source', () => {
    expect(resolveResumeOutputTarget(item({ resumeFinalOutputPath: '/final/done.mp4' }), '/in/clip.mp4')).toEqual({
      finalPath: '/final/done.mp4',
      outputFileName: 'done.mp4',
    });
    const sameAsSource = item({ outputPath: '/in', outputFileName: 'clip.mp4', engine: 'cugan', scale: '2x' });
    expect(resolveResumeOutputTarget(sameAsSource, '/in/clip.mp4')).toEqual({ finalPath: '/in/clip_cugan_2x.mp4', outputFileName: 'clip_cugan_2x.mp4' });
    expect(() => resolveResumeOutputTarget(item({ outputPath: '' }), '/in/clip.mp4')).toThrow('Missing output directory for resumed job');
  });
});
