import { afterEach, describe, expect, it } from 'vitest';
import { DEFAULT_SETTINGS } from '../../settings/settingsStore';
import { frameRateSummary, mediaMetadataOf, resolutionSummary } from './mediaStats';
import { DEFAULT_GPU_STATE, getGpuState, resetGpuState } from '../../gpu/gpuStore';
import { BUILT_IN_PROFILES, type Profile } from './sources/profileManager';
import { createQueueItemForSubmission, type SubmissionForm } from './submission';
import { detectHardware, gpuFlagsFromHardware, modelAfterScaleChange, upscalingModelForScale, validModel } from './taskFormRules';
import { getTaskFormState, resetTaskForm, updateTaskForm } from './taskFormStore';

afterEach(() => resetGpuState());

describe('media summary', () => {
  it.each<[string, Parameters<typeof frameRateSummary>[0], number | undefined, string | undefined]>([
    ['23.976 doubled', { frameRate: '23.98 fps', raw: { fps: 23.976 } }, 2, '23.98 fps → 47.95 fps (2×)'],
    ['30 times 4', { frameRate: '30.00 fps', raw: { fps: 30 } }, 4, '30 fps → 120 fps (4×)'],
    ['rate from the text', { frameRate: '25.00 fps' }, 1, '25 fps → 50 fps (2×)'],
    ['no number in the text', { frameRate: 'variable' }, 2, 'variable'],
    ['not interpolation', { frameRate: '25.00 fps', raw: { fps: 25 } }, undefined, '25.00 fps'],
    ['no frame rate', {}, 2, undefined],
  ])('frame rate: %s', (_name, info, multiplier, expected) => {
    expect(frameRateSummary(info, multiplier)).toBe(expected);
  });

  it.each<[string, Parameters<typeof resolutionSummary>[0], string | undefined, string | undefined]>([
    ['raw size doubled', { resolution: '1920x1080', raw: { width: 1920, height: 1080 } }, '2x', '1920×1080 → 3840×2160 (2×)'],
    ['size from the text', { resolution: '640 × 360' }, '3 X', '640×360 → 1920×1080 (3×)'],
    ['no size anywhere', { resolution: 'unknown' }, '2x', 'unknown · 2x'],
    ['a scale that is not a factor', { resolution: '1920x1080' }, 'big', '1920x1080'],
    ['not upscaling', { resolution: '1920x1080' }, undefined, '1920x1080'],
  ])('resolution: %s', (_name, info, scale, expected) => {
    expect(resolutionSummary(info, scale)).toBe(expected);
  });

  it('gives an item its duration, frame rate and size when known', () => {
    expect(mediaMetadataOf({ resolution: '1920 x 1080', raw: { duration_seconds: 10, fps: 24, width: 640, height: 360 } })).toEqual({
      duration: 10,
      fps: 24,
      dimensions: '640x360',
    });
    expect(mediaMetadataOf({ resolution: '1920 x 1080', raw: { duration_seconds: 0, fps: Number.NaN } })).toEqual({ dimensions: '1920x1080' });
    expect(mediaMetadataOf({ resolution: '1920x1080', raw: { width: null, height: null, fps: null, duration_seconds: null } })).toEqual({ dimensions: '1920x1080' });
    expect(mediaMetadataOf(null)).toEqual({});
  });
});

describe('hardware detection', () => {
  it('reads vendors and Apple silicon', async () => {
    expect(gpuFlagsFromHardware({ gpu: [{ vendor: 'Advanced Micro Devices, Inc.' }, { vendor: 'Intel' }] })).toEqual({ adapters: 2, hasNVIDIA: false, hasAMD: true, hasIntel: true });
    expect(gpuFlagsFromHardware({})).toEqual({ adapters: null, hasNVIDIA: false, hasAMD: false, hasIntel: false });
    await detectHardware(async () => ({ gpu: [{ vendor: 'NVIDIA Corporation' }] }), async () => 'CoreML');
    expect(getGpuState()).toEqual({ adapters: 1, hasNVIDIA: true, hasAMD: false, hasIntel: false, isAppleSilicon: true });
  });

  it('keeps the state when detection fails', async () => {
    await detectHardware(() => Promise.reject('Command get_hardware_info not found'), async () => 'dml');
    expect(getGpuState()).toEqual(DEFAULT_GPU_STATE);
  });
});

describe('model choice', () => {
  const models = [
    { value: 'a', label: 'a', supportedScales: ['2x'] },
    { value: 'b', label: 'b', supportedScales: ['4x'], recommended: true },
    { value: 'c', label: 'c', supportedScales: ['2x', '4x'] },
  ];
  it('prefers recommended models that fit the scale', () => {
    expect(upscalingModelForScale(models, '4x')).toBe('b');
    expect(upscalingModelForScale(models, '2x')).toBe('a');
    expect(upscalingModelForScale(models, '3x')).toBe('b');
    expect(upscalingModelForScale([], '2x')).toBe('');
  });

  it('switches a model that does not list the new scale', () => {
    expect(modelAfterScaleChange(models, 'a', '4x')).toBe('b');
    expect(modelAfterScaleChange(models, 'c', '4x')).toBe('c');
    expect(modelAfterScaleChange(models, 'a', '3x')).toBe('a');
  });

  it('replaces a model that is not in the list', () => {
    expect(validModel('z', models, true)).toBe('b');
    expect(validModel('z', models, false)).toBe('a');
    expect(validModel('a', models, true)).toBeNull();
    expect(validModel('z', [], true)).toBeNull();
  });
});

describe('task form store', () => {
  it('completes the stored record with the defaults and resets', () => {
    window.localStorage.setItem('tavro-task-form', JSON.stringify({ input: '/v/a.mp4', interpolationMultiplier: 4 }));
    resetTaskForm();
    expect(getTaskFormState()).toMatchObject({ input: '', operationType: 'upscaling', interpolationMultiplier: '2' });
    updateTaskForm({ upscalingScale: '3x' });
    expect(JSON.parse(window.localStorage.getItem('tavro-task-form')!)).toMatchObject({ upscalingScale: '3x', restorationEngine: '' });
  });
});

describe('createQueueItemForSubmission', () => {
  const mkvProfile: Profile = { ...BUILT_IN_PROFILES.find((profile) => profile.id === 'upscaling-cpu')!, container: '.mkv' };
  const form = (patch: Partial<SubmissionForm> = {}): SubmissionForm => ({
    input: 'C:\\videos\\clip.final.mp4',
    output: 'C:\\out',
    thumbnail: '',
    outputFilename: '',
    operationType: 'upscaling',
    isPipelineMode: false,
    pipelineSteps: [],
    runInCloud: false,
    mediaInfo: { resolution: '1920x1080', raw: { width: 1920, height: 1080, fps: 24, duration_seconds: 2 } },
    editedSegments: null,
    editedClips: null,
    studioPlan: null,
    selectedProfileId: 'mine',
    interpolationAlgorithm: 'cain',
    interpolationModel: '',
    interpolationMultiplier: 4,
    upscaleScale: '2x',
    upscaleEngine: 'esrgan',
    upscaleModel: '',
    restorationCodec: 'x264',
    restorationContainer: '.mp4',
    restorationEngine: 'dpir',
    restorationModel: 'denoise',
    restorationFfmpegParams: '-c:v libx264 -preset medium -pix_fmt yuv420p -crf 18',
    ...patch,
  });
  const context = {
    settings: { ...DEFAULT_SETTINGS, skip: false },
    gpu: { ...DEFAULT_GPU_STATE, hasNVIDIA: true },
    getProfile: (id: string) => (id === 'mine' ? mkvProfile : BUILT_IN_PROFILES.find((profile) => profile.id === id)),
    getDefaultProfile: () => undefined,
    platform: 'Linux',
  };

  it('gives a typed name the profile container only for Process Now', () => {
    expect(createQueueItemForSubmission(form({ outputFilename: 'result' }), 'process', context).outputFileName).toBe('result.mkv');
    expect(createQueueItemForSubmission(form({ outputFilename: 'result' }), 'queue', context).outputFileName).toBe('result');
    expect(createQueueItemForSubmission(form({ outputFilename: '../../up/result' }), 'queue', context).outputFileName).toBe('result');
  });

  it('fills the encoding and frame skipping for Process Now', () => {
    const item = createQueueItemForSubmission(form({ selectedProfileId: '' }), 'process', context);
    expect(item).toMatchObject({ frameskip: false, codec: 'x264', container: '.mp4', ffmpegParams: '-c:v libx264 -preset medium -pix_fmt yuv420p -crf 18' });
    expect(createQueueItemForSubmission(form({ selectedProfileId: '' }), 'queue', context)).not.toHaveProperty('frameskip');
  });

  it('names an unnamed item after its input, engine and factor', () => {
    const interpolation = createQueueItemForSubmission(form({ operationType: 'interpolation', selectedProfileId: '' }), 'queue', context);
    expect(interpolation).toMatchObject({ engine: 'cain-trt', model: 'rvp-v2', outputFileName: 'clip.final_cain_4x' });
    expect(createQueueItemForSubmission(form({ selectedProfileId: '' }), 'queue', context).outputFileName).toBe('clip.final_esrgan_2x');
    expect(createQueueItemForSubmission(form({ operationType: 'restoration', restorationEngine: 'anime-video' }), 'queue', context).outputFileName).toBe(
      'clip.final_anime',
    );
  });

  it('lets the chosen interpolation algorithm decide the engine', () => {
    const item = createQueueItemForSubmission(
      form({ operationType: 'interpolation', selectedProfileId: 'interpolation-quality', interpolationAlgorithm: 'rife', interpolationModel: 'rife-46' }),
      'queue',
      context,
    );
    expect(item).toMatchObject({ engine: 'rife', backend: 'trt', model: 'rife-46', outputFileName: 'clip.final_rife_4x' });
    expect(item).not.toHaveProperty('profileId');
  });

  it('builds a pipeline item with the media facts and no default name', () => {
    const steps = [
      { id: 'step-1', order: 0, type: 'upscaling', status: 'pending' as const, progress: 0 },
      { id: 'step-2', order: 1, type: 'pass_resize', passResizeLongestEdge: 1080, container: '.mp4' },
    ];
    const item = createQueueItemForSubmission(form({ isPipelineMode: true, pipelineSteps: steps }), 'queue', context);
    expect(item).toMatchObject({ isPipeline: true, duration: 2, fps: 24, dimensions: '1920x1080', currentStepIndex: 0 });
    expect(item).not.toHaveProperty('outputFileName');
    expect(item).not.toHaveProperty('type');
  });
});
