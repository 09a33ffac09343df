import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { QueueItem } from '../queue/types';
import { installFakeBackend } from './testing/fakeBackend';

vi.setConfig({ testTimeout: 30_000 });

async function load() {
  vi.resetModules();
  const [dispatcher, adapter, requests, collaborators, settings] = await Promise.all([
    import('./inferenceDispatcher'),
    import('./legacyAdapter'),
    import('./requests'),
    import('./collaborators'),
    import('../../settings/settingsStore'),
  ]);
  return { ...dispatcher, ...adapter, ...requests, collaborators, settings };
}

const item = (extra: Partial<QueueItem> = {}): QueueItem => ({
  id: 'job-1',
  type: 'interpolation',
  isPipeline: false,
  status: 'processing',
  progress: 0,
  createdAt: '',
  inputVideo: '/in/a.mp4',
  outputPath: '/out',
  outputFileName: 'a_out.mp4',
  dimensions: '640x360',
  duration: 2,
  fps: 25,
  ...extra,
});

beforeEach(() => {
  window.localStorage.clear();
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});

describe('interpolation routing and request', () => {
  it.each([
    { engine: 'GMFlow TensorRT', command: 'run_gmfss_trt', trt: true },
    { engine: 'gmfss', command: 'run_gmfss_trt', trt: false },
    { engine: 'cain-trt', command: 'run_cain_trt', trt: undefined },
    { engine: 'Optical Flow - RIFE (TensorRT)', command: 'run_rife_trt', trt: undefined },
    { engine: 'vfimamba', command: 'run_vfimamba', trt: undefined },
  ])('$engine goes to $command', async ({ engine, command, trt }) => {
    const backend = installFakeBackend({ [command]: () => 'Interpolation complete' });
    const { processInterpolation, convertToOldFormat } = await load();
    const queueItem = item({ engine, interpolationMultiplier: 0 });
    await processInterpolation(convertToOldFormat(queueItem), queueItem);
    const request = backend.commandCalls(command)[0]!.request as Record<string, unknown>;
    expect(request.trt_enabled).toBe(trt);
    expect(request).toMatchObject({
      input_file: '/in/a.mp4',
      output_dir: '/out',
      dimensions: [640, 360],
      multi: 2,
      rife_engine: null,
      engine_dimensions: null,
      output_filename: 'a_out.mp4',
      scene_model: '',
      padding: false,
      tile_width: 512,
      tile_height: 512,
    });
    expect(backend.commandCalls('start_stats_monitoring')).toHaveLength(1);
    expect(backend.commandCalls('stop_stats_monitoring')).toHaveLength(1);
  });

  it.each([
    ['its own de-duplication', { dedupMode: 'accurate', dedupThreshold: 0.004 }, ['accurate', 0.004]],
    ['the settings when it has none', {}, ['fast', 0.002]],
  ] as const)('an interpolation request carries %s', async (_case, extra, [mode, threshold]) => {
    installFakeBackend();
    const { buildInterpolationRequest, convertToOldFormat, settings } = await load();
    settings.updateSettings({ dedupMode: 'fast', dedupThreshold: 0.002 });
    const queueItem = item({ engine: 'rife-trt', ...extra });
    expect(buildInterpolationRequest(convertToOldFormat(queueItem), queueItem, settings.getSettings(), {})).toMatchObject({ dedup_mode: mode, dedup_threshold: threshold });
  });

  it('without an NVIDIA GPU an interpolation item gets cain-dml and rvp-v2; upscaling gets esrgan-ncnn', async () => {
    installFakeBackend();
    const { convertToOldFormat } = await load();
    expect(convertToOldFormat(item())).toMatchObject({ engine: 'cain-dml', model: 'rvp-v2', interpolationMultiplier: 2, scale: '2' });
    expect(convertToOldFormat(item({ type: 'upscaling' }))).toMatchObject({ engine: 'esrgan-ncnn', model: '' });
    expect(convertToOldFormat(item({ type: 'sharpening' }))).toMatchObject({ engine: 'sharpening' });
  });
});

describe('upscaling request', () => {
  it.each([
    { extra: { scale: '4x' }, scale: 4 },
    { extra: { scale: 'fourx' }, scale: 2 },
    { extra: { scale: '0x' }, scale: 2 },
  ])('scale $extra.scale sends $scale', async ({ extra, scale }) => {
    installFakeBackend();
    const { buildUpscalingRequest, convertToOldFormat, settings } = await load();
    const queueItem = item({ type: 'upscaling', engine: 'esrgan', model: 'm', ...extra });
    expect(buildUpscalingRequest(convertToOldFormat(queueItem), queueItem, settings.getSettings()).scale).toBe(scale);
  });

  it('the experimental direct path forces the test model and the PyTorch backend', async () => {
    installFakeBackend();
    const { buildUpscalingRequest, convertToOldFormat, settings, EXPERIMENTAL_SPANDREL_TEST_MODEL } = await load();
    const queueItem = item({ type: 'upscaling', model: 'other', backend: 'ncnn', experimentalSpandrelDirect: true });
    const request = buildUpscalingRequest(convertToOldFormat(queueItem), queueItem, settings.getSettings());
    expect(request).toMatchObject({
      model: EXPERIMENTAL_SPANDREL_TEST_MODEL,
      custom_model: EXPERIMENTAL_SPANDREL_TEST_MODEL,
      backend: 'pytorch-cuda',
      experimental_spandrel_direct: true,
    });
  });

  it('an item without an output name sends no name key at all', async () => {
    installFakeBackend();
    const { buildUpscalingRequest, buildRestorationRequest, convertToOldFormat, settings } = await load();
    const queueItem = item({ type: 'upscaling', outputFileName: undefined });
    const converted = convertToOldFormat(queueItem);
    expect(buildUpscalingRequest(converted, queueItem, settings.getSettings())).not.toHaveProperty('file_out');
    expect(buildRestorationRequest(converted, queueItem, settings.getSettings())).not.toHaveProperty('output_filename');
    expect(buildRestorationRequest(converted, queueItem, settings.getSettings())).toMatchObject({ strength: 25, extension: '.mp4' });
  });

  it('a missing output folder fails before any command', async () => {
    const backend = installFakeBackend();
    const { processUpscaling, convertToOldFormat } = await load();
    const queueItem = item({ type: 'upscaling', outputPath: '' });
    await expect(processUpscaling(convertToOldFormat(queueItem), queueItem)).rejects.toThrow('Output directory is required for upscaling jobs');
    expect(backend.calls.some((call) => call.cmd === 'run_upscaling')).toBe(false);
  });
});

describe('what a completed job says of its result', () => {
  it.each([
    ['Upscaling complete; the sound could not be copied: /in/a.mp4 no longer exists', 'The sound could not be copied: /in/a.mp4 no longer exists'],
    ['Upscaling complete', undefined],
  ])('%s', async (answer, note) => {
    installFakeBackend({ run_upscaling: () => answer });
    const { processUpscaling, convertToOldFormat } = await load();
    // A note of an earlier run does not stay.
    const queueItem = item({ type: 'upscaling', engine: 'esrgan', completionNote: 'earlier' });
    await processUpscaling(convertToOldFormat(queueItem), queueItem);
    expect(queueItem.completionNote).toBe(note);
  });
});

describe('pass resize', () => {
  it.each([
    { extra: { passResizeLongestEdge: 63 }, error: 'pass_resize step requires passResizeLongestEdge >= 64' },
    { extra: { passResizeLongestEdge: 720, outputFileName: undefined }, error: 'pass_resize requires output directory and filename' },
  ])('refuses $extra without calling a command', async ({ extra, error }) => {
    const backend = installFakeBackend();
    const { processPassResize, convertToOldFormat } = await load();
    const queueItem = item({ type: 'pass_resize', ...extra });
    await expect(processPassResize(convertToOldFormat(queueItem), queueItem)).rejects.toThrow(error);
    expect(backend.calls.filter((call) => !call.cmd.startsWith('plugin:'))).toEqual([]);
  });

  it('sends named arguments', async () => {
    const backend = installFakeBackend({ run_pass_resize: () => '/out/a_out.mp4' });
    const { processPassResize, convertToOldFormat } = await load();
    const queueItem = item({ type: 'pass_resize', passResizeLongestEdge: 719.6, encoderSettings: { codec: 'x264', container: 'mp4', audioMode: 'discard' } });
    await processPassResize(convertToOldFormat(queueItem), queueItem);
    expect(backend.commandCalls('run_pass_resize')[0]).toEqual({
      inputFile: '/in/a.mp4',
      outputPath: '/out/a_out.mp4',
      longestEdgePx: 720,
      audioMode: 'discard',
    });
  });
});

describe('post-processing', () => {
  it('caps the frame rate and loops to a minimum duration, in that order, on the same file', async () => {
    const backend = installFakeBackend({
      cap_output_fps: ({ outputPath }) => {
        backend.files.set(String(outputPath), 1);
        return null;
      },
      loop_to_duration: ({ outputPath }) => {
        backend.files.set(String(outputPath), 1);
        return null;
      },
    });
    const { runPostProcessing, convertToOldFormat, settings } = await load();
    settings.updateSettings({ maxOutputFps: 30, minDuration: 10 });
    const queueItem = item();
    await runPostProcessing(convertToOldFormat(queueItem), queueItem);
    const order = backend.calls.map((call) => call.cmd).filter((cmd) => cmd !== 'rename_file');
    expect(order).toEqual(['cap_output_fps', 'loop_to_duration']);
    expect(backend.commandCalls('cap_output_fps')[0]).toEqual({ inputPath: '/out/a_out.mp4', outputPath: '/out/a_out.mp4.fpscap.tmp.mp4', maxFps: 30 });
    expect(backend.commandCalls('rename_file')).toEqual([
      { from: '/out/a_out.mp4.fpscap.tmp.mp4', to: '/out/a_out.mp4' },
      { from: '/out/a_out.mp4.loop.tmp.mp4', to: '/out/a_out.mp4' },
    ]);
  });
});
