import { describe, expect, it } from 'vitest';
import { DEFAULT_SETTINGS } from '../../settings/settingsStore';
import { DEFAULT_GPU_STATE } from '../../gpu/gpuStore';
import { BUILT_IN_PROFILES, type Profile } from '../taskForm/sources/profileManager';
import { buildPipelineQueueItem, buildSingleQueueItem, restorationBackendFor, resolveProfileDedupMode, type SingleItemInputs } from './queueItemBuilders';

const profileById = (id: string): Profile => ({ ...BUILT_IN_PROFILES.find((profile) => profile.id === id)! });

const inputs = (patch: Partial<SingleItemInputs> = {}): SingleItemInputs => ({
  inputVideo: 'C:\\videos\\clip.final.mp4',
  outputPath: 'C:\\out',
  thumbnail: '/thumbs/t.jpg',
  runInCloud: false,
  media: { duration: 12.5, fps: 24, dimensions: '1920x1080' },
  edited: {},
  operationType: 'interpolation',
  profile: null,
  interpolationModel: '',
  interpolationMultiplier: 2,
  upscaleScale: '2x',
  upscaleEngine: 'shufflecugan',
  upscaleModel: '',
  restorationCodec: 'x264',
  restorationContainer: '.mp4',
  restorationEngine: 'dpir',
  restorationModel: 'denoise',
  restorationFfmpegParams: '-c:v libx264 -preset medium -pix_fmt yuv420p -crf 18',
  settings: { ...DEFAULT_SETTINGS },
  gpu: { ...DEFAULT_GPU_STATE },
  platform: 'Linux x86_64',
  ...patch,
});

describe('common fields', () => {
  it('carry identity, state, paths and media facts', () => {
    const item = buildSingleQueueItem(inputs({ outputFileName: 'result' }));
    expect(item.id).toMatch(/^job-\d+-[a-z0-9]{6}$/);
    expect(item).toMatchObject({
      isPipeline: false,
      status: 'pending',
      progress: 0,
      inputVideo: 'C:\\videos\\clip.final.mp4',
      outputPath: 'C:\\out',
      thumbnail: '/thumbs/t.jpg',
      outputFileName: 'result',
      useModal: false,
      duration: 12.5,
      fps: 24,
      dimensions: '1920x1080',
    });
    expect(Number.isNaN(Date.parse(item.createdAt))).toBe(false);
  });

  it('leave unknown media facts and an empty output name off', () => {
    const item = buildSingleQueueItem(inputs({ media: {} }));
    for (const key of ['duration', 'fps', 'dimensions', 'outputFileName']) expect(item).not.toHaveProperty(key);
  });

  it('take edited segments and clips only with at least one segment', () => {
    const clips = { original: '/v/a.mp4', additional: ['/v/b.mp4'] };
    const none = buildSingleQueueItem(inputs({ edited: { editedSegments: [], editedClips: clips } }));
    expect(none).not.toHaveProperty('editedSegments');
    expect(none).not.toHaveProperty('editedClips');
    const segment = { startTime: 0, endTime: 2, originalIndex: 0, clipPath: '/v/a.mp4' };
    const some = buildSingleQueueItem(inputs({ edited: { editedSegments: [segment], editedClips: clips } }));
    expect(some.editedSegments).toEqual([segment]);
    expect(some.editedClips).toEqual(clips);
  });
});

describe('interpolation', () => {
  it.each<[string, Partial<typeof DEFAULT_GPU_STATE>, string, string]>([
    ['Apple silicon', { isAppleSilicon: true, hasNVIDIA: true }, 'Win32', 'cain-coreml'],
    ['NVIDIA', { hasNVIDIA: true }, 'Linux', 'cain-trt'],
    ['Windows', {}, 'Win32', 'cain-dml'],
    ['anything else', {}, 'Linux x86_64', 'cain-ncnn'],
  ])('without a profile on %s gets %s', (_name, gpu, platform, engine) => {
    const item = buildSingleQueueItem(inputs({ gpu: { ...DEFAULT_GPU_STATE, ...gpu }, platform }));
    expect(item).toMatchObject({ type: 'interpolation', engine, model: 'rvp-v2', interpolationMultiplier: 2 });
    expect(item).not.toHaveProperty('profileId');
    expect(item).not.toHaveProperty('codec');
  });

  it('takes engine, backend, encoding and id from the profile', () => {
    const item = buildSingleQueueItem(inputs({ profile: profileById('interpolation-quality'), interpolationMultiplier: 4 }));
    expect(item).toMatchObject({
      engine: 'cain',
      backend: 'trt',
      model: 'rvp-v2',
      codec: 'x264',
      container: '.mp4',
      ffmpegParams: '-c:v libx264 -preset medium -pix_fmt yuv420p -crf 18',
      interpolationMultiplier: 4,
      profileId: 'interpolation-quality',
    });
  });

  it('drops the profile id when another model was chosen', () => {
    const item = buildSingleQueueItem(inputs({ profile: profileById('interpolation-quality'), interpolationModel: 'cvp-v6' }));
    expect(item.model).toBe('cvp-v6');
    expect(item).not.toHaveProperty('profileId');
  });

  it('leaves the profile encoding off when the profile excludes it', () => {
    const profile = { ...profileById('interpolation-quality'), includeEncodingPresets: false };
    const item = buildSingleQueueItem(inputs({ profile }));
    for (const key of ['codec', 'container', 'ffmpegParams']) expect(item).not.toHaveProperty(key);
  });

  it('reads scene and de-duplication options from the profile, else the settings', () => {
    const settings = { ...DEFAULT_SETTINGS, sc: false, sensitivityOverride: true, sensitivity: 0.3, dedupMode: 'fast' as const, dedupThreshold: 0.002 };
    const withAdvanced = { ...profileById('interpolation-cpu'), sceneDetection: true, sensitivityValue: 0.2, dedupMode: 'psnr', dedupThreshold: 0.01 };
    expect(buildSingleQueueItem(inputs({ settings, profile: withAdvanced }))).toMatchObject({
      sceneDetection: true,
      sensitivity: true,
      sensitivity_value: 0.2,
      dedupMode: 'accurate',
      dedupThreshold: 0.01,
    });
    const without = { ...withAdvanced, includeAdvancedOptions: false };
    expect(buildSingleQueueItem(inputs({ settings, profile: without }))).toMatchObject({
      sceneDetection: false,
      sensitivity: true,
      sensitivity_value: 0.3,
      dedupMode: 'fast',
      dedupThreshold: 0.002,
    });
  });
});

describe('upscaling', () => {
  it('takes the form before the profile and the profile before the defaults', () => {
    const profile = profileById('upscaling-cpu');
    expect(buildSingleQueueItem(inputs({ operationType: 'upscaling', profile, upscaleScale: '3x' }))).toMatchObject({
      type: 'upscaling',
      engine: 'shufflecugan',
      backend: 'cpu',
      model: 'animevideov3.onnx',
      scale: '3x',
      profileId: 'upscaling-cpu',
      codec: 'x264',
    });
    const bare = buildSingleQueueItem(inputs({ operationType: 'upscaling', upscaleEngine: '' }));
    expect(bare).toMatchObject({ engine: 'esrgan-ncnn', model: '', scale: '2x', dedupMode: 'off', dedupThreshold: 0.001 });
    expect(bare).not.toHaveProperty('backend');
    expect(bare).not.toHaveProperty('sceneDetection');
  });
});

describe('restoration', () => {
  it('uses the form codec, container, parameters and engine without a profile id', () => {
    const item = buildSingleQueueItem(inputs({ operationType: 'restoration', profile: profileById('upscaling-2x') }));
    expect(item).toMatchObject({
      type: 'restoration',
      engine: 'dpir',
      backend: 'trt',
      model: 'denoise',
      codec: 'x264',
      container: '.mp4',
      ffmpegParams: '-c:v libx264 -preset medium -pix_fmt yuv420p -crf 18',
    });
    expect(item).not.toHaveProperty('profileId');
    expect(item).not.toHaveProperty('dedupMode');
  });

  it.each<[string, string | undefined]>([
    ['dpir-dml', 'dml'],
    ['dpir', 'trt'],
    ['scunet', 'trt'],
    ['anime-video', 'trt'],
    ['anime-video-ncnn', 'ncnn'],
    ['fmnet', undefined],
  ])('engine %s gets backend %s', (engine, backend) => {
    expect(restorationBackendFor(engine)).toBe(backend);
  });
});

describe('resolveProfileDedupMode', () => {
  it.each<[unknown, string]>([
    ['psnr', 'accurate'],
    ['fast', 'fast'],
    ['off', 'off'],
    ['nonsense', 'fast'],
    ['', 'fast'],
    [undefined, 'fast'],
  ])('%j against the setting fast gives %s', (mode, expected) => {
    expect(resolveProfileDedupMode(mode, 'fast')).toBe(expected);
  });
});

describe('buildPipelineQueueItem', () => {
  it('copies the steps as pending with no progress, at step 0', () => {
    const steps = [
      { id: 'step-1', order: 0, type: 'upscaling', status: 'completed' as const, progress: 100, outputFile: '/tmp/x.mkv' },
      { id: 'step-2', order: 1, type: 'pass_resize', passResizeLongestEdge: 1080 },
    ];
    const item = buildPipelineQueueItem({
      inputVideo: '/v/a.mp4',
      outputPath: '/out',
      thumbnail: '',
      runInCloud: true,
      media: {},
      edited: { studioPlan: null },
      steps,
    });
    expect(item).toMatchObject({ isPipeline: true, currentStepIndex: 0, useModal: true, status: 'pending' });
    expect(item).not.toHaveProperty('type');
    expect(item.pipelineSteps).toEqual([
      { ...steps[0], status: 'pending', progress: 0 },
      { ...steps[1], status: 'pending', progress: 0 },
    ]);
    expect(steps[0]!.status).toBe('completed');
  });
});
