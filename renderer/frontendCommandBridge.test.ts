import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeInternals, installFakeShellApi, type InvokeImpl } from './test/fakeShell';

type Bridge = typeof import('./frontendCommandBridge');

/** Loads the bridge afresh after the fake shell is in place, as the page would. */
async function loadBridge(): Promise<Bridge> {
  vi.resetModules();
  return import('./frontendCommandBridge');
}

async function bridgeWithShell(impl?: InvokeImpl) {
  const fake = installFakeInternals(impl);
  const bridge = await loadBridge();
  return { bridge, ...fake };
}

const failing: InvokeImpl = () => Promise.reject('boom: back end said no');

afterEach(() => {
  vi.restoreAllMocks();
});

describe('argument shapes', () => {
  const plan = { version: 1, projectId: 'p', generatedAt: 't', hasAdjustmentLayers: false, segments: [] };

  it.each<[string, (bridge: Bridge) => Promise<unknown>, string, Record<string, unknown>]>([
    ['cancelStudioRun', (b) => b.cancelStudioRun('run-7'), 'cancel_studio_run', { request: { runId: 'run-7' } }],
    ['validateStudioPlan', (b) => b.validateStudioPlan(plan), 'validate_studio_plan', { request: { plan } }],
    [
      'runStudioPlan',
      (b) => b.runStudioPlan({ plan, outputDir: '/out' }),
      'run_studio_plan',
      { request: { plan, outputDir: '/out' } },
    ],
    [
      'renderStudioPreview',
      (b) => b.renderStudioPreview({ plan, timelineTime: 1.5 }),
      'render_studio_preview',
      { request: { plan, timelineTime: 1.5 } },
    ],
    [
      'fetchGithubListingData without the flag',
      (b) => b.fetchGithubListingData('https://example.test/o/r'),
      'fetch_github_listing_data',
      { repoUrl: 'https://example.test/o/r', includePrereleases: false },
    ],
    [
      'fetchGithubListingData with the flag',
      (b) => b.fetchGithubListingData('https://example.test/o/r', true),
      'fetch_github_listing_data',
      { repoUrl: 'https://example.test/o/r', includePrereleases: true },
    ],
    [
      'runModalCloud',
      (b) => b.runModalCloud('rife.py', '{"a":1}', 'job-1', 'grant'),
      'run_modal_cloud',
      { scriptName: 'rife.py', configJson: '{"a":1}', jobId: 'job-1', grantToken: 'grant' },
    ],
    [
      'r2StreamPutPresigned with a content type',
      (b) => b.r2StreamPutPresigned('https://up', '/f.mp4', 'video/mp4'),
      'r2_stream_put_presigned',
      { params: { upload_url: 'https://up', local_path: '/f.mp4', content_type: 'video/mp4' } },
    ],
    [
      'r2StreamPutPresigned without a content type',
      (b) => b.r2StreamPutPresigned('https://up', '/f.mp4'),
      'r2_stream_put_presigned',
      { params: { upload_url: 'https://up', local_path: '/f.mp4' } },
    ],
    [
      'r2StreamGetPresigned',
      (b) => b.r2StreamGetPresigned('https://down', '/d.mp4'),
      'r2_stream_get_presigned',
      { params: { download_url: 'https://down', dest_path: '/d.mp4' } },
    ],
    ['getMediaInfo', (b) => b.getMediaInfo('/v.mkv'), 'get_media_info', { filePath: '/v.mkv' }],
    [
      'extractProcessedPreviewFrame',
      (b) => b.extractProcessedPreviewFrame('/v.mkv', 3, [{ type: 'sharpen', sharpness: 0.5 }]),
      'extract_processed_preview_frame',
      { inputPath: '/v.mkv', timestamp: 3, effects: [{ type: 'sharpen', sharpness: 0.5 }] },
    ],
    [
      'installHubPluginPinned',
      (b) => b.installHubPluginPinned('l', '1.0', 'https://pkg', 'abc'),
      'install_hub_plugin',
      { listingId: 'l', version: '1.0', packageUrl: 'https://pkg', checksumSha256: 'abc' },
    ],
    [
      'checkHubDependencies',
      (b) => b.checkHubDependencies(['p1'], ['m.onnx']),
      'check_hub_dependencies',
      { requiredPluginIds: ['p1'], requiredModelFilenames: ['m.onnx'] },
    ],
    ['setSecureValue', (b) => b.setSecureValue('k', 'v'), 'secure_store_set', { key: 'k', value: 'v' }],
    ['getInferenceDirPath', (b) => b.getInferenceDirPath(), 'get_inference_dir', {}],
    ['getDolbyVisionSdkStatus', (b) => b.getDolbyVisionSdkStatus(), 'dolby_vision_sdk_status', {}],
  ])('%s', async (_label, call, command, args) => {
    const { bridge, invoke } = await bridgeWithShell();
    await call(bridge);
    expect(invoke).toHaveBeenCalledTimes(1);
    const [sentCommand, sentArgs] = invoke.mock.calls[0]!;
    expect(sentCommand).toBe(command);
    // Strict: a member present with the value undefined is not the same as an absent one.
    expect(sentArgs ?? {}).toStrictEqual(args);
  });

  it('passes the reply through unchanged', async () => {
    const reply = { runId: 'r', cancelled: true };
    const { bridge } = await bridgeWithShell(async () => reply);
    await expect(bridge.cancelStudioRun('r')).resolves.toBe(reply);
  });
});

describe('failure policies', () => {
  it.each<[string, (bridge: Bridge) => Promise<unknown>, string, unknown]>([
    ['minimizeWindow', (b) => b.minimizeWindow(), 'Failed to minimize window:', undefined],
    ['closeWindow', (b) => b.closeWindow(), 'Failed to close window:', undefined],
    ['openCustomModelsFolder', (b) => b.openCustomModelsFolder(), 'Failed to open custom models folder:', undefined],
    ['isAppPackaged', (b) => b.isAppPackaged(), 'Failed to check if app is packaged:', false],
    ['checkNvidiaGpu', (b) => b.checkNvidiaGpu(), 'Failed to check NVIDIA GPU:', false],
    ['selectVideoFile', (b) => b.selectVideoFile(), 'Failed to select video file:', null],
    ['selectOutputDirectory', (b) => b.selectOutputDirectory(), 'Failed to select output directory:', null],
    ['selectTempDirectory', (b) => b.selectTempDirectory(), 'Failed to select temp directory:', null],
    ['getMediaInfo', (b) => b.getMediaInfo('/v.mkv'), 'Failed to get media info:', null],
    ['getSystemInfo', (b) => b.getSystemInfo(), 'Failed to get system info:', null],
    ['getHardwareInfo', (b) => b.getHardwareInfo(), 'Failed to get hardware info:', null],
    ['getGpuMemoryInfo', (b) => b.getGpuMemoryInfo(), 'Failed to get GPU memory info:', null],
    ['getInferenceBackend', (b) => b.getInferenceBackend(), 'Failed to get inference backend:', 'cpu'],
  ])('%s reports the failure and answers its default', async (_label, call, message, fallback) => {
    const { bridge } = await bridgeWithShell(failing);
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await expect(call(bridge)).resolves.toBe(fallback);
    expect(consoleError).toHaveBeenCalledWith(message, 'boom: back end said no');
  });

  it('answers no GPU memory without a console error where the machine has none to read', async () => {
    const { bridge } = await bridgeWithShell(async () => {
      throw 'Could not detect GPU memory information';
    });
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await expect(bridge.getGpuMemoryInfo()).resolves.toBeNull();
    expect(consoleError).not.toHaveBeenCalled();
  });

  it.each<[string, (bridge: Bridge) => Promise<unknown>, string]>([
    ['openPath', (b) => b.openPath('/missing'), 'Failed to open path:'],
    ['openPathInFileManager', (b) => b.openPathInFileManager('/missing'), 'Failed to open path in file manager:'],
  ])('%s reports the failure and still rejects with it', async (_label, call, message) => {
    const { bridge } = await bridgeWithShell(failing);
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await expect(call(bridge)).rejects.toBe('boom: back end said no');
    expect(consoleError).toHaveBeenCalledWith(message, 'boom: back end said no');
  });

  it.each<[string, (bridge: Bridge) => Promise<unknown>]>([
    ['cancelStudioRun', (b) => b.cancelStudioRun('r')],
    ['getDolbyVisionSdkStatus', (b) => b.getDolbyVisionSdkStatus()],
    ['installPackages', (b) => b.installPackages(['a'])],
    ['validatePluginParameters', (b) => b.validatePluginParameters('p', { strength: 2 })],
    ['hashFileSha256', (b) => b.hashFileSha256('/f')],
  ])('%s passes the failure text on unchanged and writes nothing', async (_label, call) => {
    const { bridge } = await bridgeWithShell(failing);
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await expect(call(bridge)).rejects.toBe('boom: back end said no');
    expect(consoleError).not.toHaveBeenCalled();
  });

  it('turns a synchronous throw of the shell into a rejection', async () => {
    const { bridge } = await bridgeWithShell(() => {
      throw 'sync failure';
    });
    await expect(bridge.invokeCommand('is_app_packaged')).rejects.toBe('sync failure');
  });
});

describe('desktop shell detection', () => {
  it.each([
    ['the command channel only', () => installFakeInternals(), true],
    ['the shell API only', () => installFakeShellApi(), true],
    ['neither object', () => undefined, false],
  ])('with %s on window, isDesktopShell is %s', async (_label, install, expected) => {
    install();
    const bridge = await loadBridge();
    expect(bridge.isDesktopShell).toBe(expected);
  });

  it('is settled when the module loads', async () => {
    const bridge = await loadBridge();
    installFakeInternals();
    expect(bridge.isDesktopShell).toBe(false);
  });

  it('outside the shell, a command rejects with a plain text and defaults still apply', async () => {
    const bridge = await loadBridge();
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await expect(bridge.invokeCommand('is_app_packaged')).rejects.toBe('Desktop shell is not available');
    await expect(bridge.listPackages()).rejects.toBe('Desktop shell is not available');
    await expect(bridge.isAppPackaged()).resolves.toBe(false);
    expect(consoleError).toHaveBeenCalledWith('Failed to check if app is packaged:', 'Desktop shell is not available');
  });

  it('toAssetUrl converts through the shell and throws outside it', async () => {
    const { bridge, convertFileSrc } = await bridgeWithShell();
    expect(bridge.toAssetUrl('/videos/a b.mp4')).toBe('asset://localhost/%2Fvideos%2Fa%20b.mp4');
    expect(convertFileSrc).toHaveBeenCalledWith('/videos/a b.mp4');
    delete window.__TAVRO_SHELL_INTERNALS__;
    expect(() => bridge.toAssetUrl('/x')).toThrow('Desktop shell is not available');
  });
});
