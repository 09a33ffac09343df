import { describe, expect, it } from 'vitest';
import { combineEngineBackend, parseEngineBackend, parseEngineBase, splitBackendSuffix } from '../engineIds';
import { BUILT_IN_PROFILES, type Profile } from '../sources/profileManager';
import {
  applyProfile,
  buildSavedOptions,
  changeOperationType,
  defaultProfileName,
  followOnnxPrecision,
  initialAdvancedState,
  openAdvancedDialog,
  profileMatchesState,
  type OpeningInput,
} from './advancedOptionsState';

const SETTINGS = { fp16: true, sensitivityOverride: false, sensitivity: 0.1, sc: true };
const builtIn = (id: string): Profile => ({ ...BUILT_IN_PROFILES.find((profile) => profile.id === id)! });

const open = (patch: Partial<OpeningInput>) =>
  openAdvancedDialog({
    operationType: 'upscaling',
    settings: SETTINGS,
    getProfile: (id) => BUILT_IN_PROFILES.find((profile) => profile.id === id),
    defaultProfileFor: () => undefined,
    getPlugin: () => undefined,
    ...patch,
  });

describe('engine and backend values', () => {
  it.each<[string, string | undefined, string, string]>([
    ['dpir-dml', undefined, 'dpir', 'dml'],
    ['rife', undefined, 'rife', 'cpu'],
    ['x-trt-rtx', undefined, 'x', 'trt-rtx'],
    ['anime-video', undefined, 'anime-video', 'cpu'],
    ['rife-trt', 'trt', 'rife', 'trt'],
    ['rife', 'trt', 'rife', 'trt'],
  ])('%s with backend %s splits into %s and %s', (engine, backend, expectedEngine, expectedBackend) => {
    expect(parseEngineBackend(engine, backend)).toEqual({ engine: expectedEngine, backend: expectedBackend });
  });

  it.each<[string, string, string]>([
    ['rife', 'trt', 'rife-trt'],
    ['rife-trt', 'trt', 'rife-trt'],
    ['rife', '', 'rife'],
    ['', 'trt', ''],
  ])('%s and %s combine to %s', (engine, backend, expected) => {
    expect(combineEngineBackend(engine, backend)).toBe(expected);
  });

  it.each<[string | undefined, string]>([
    ['cain-trt', 'cain'],
    ['rife-pytorch-cuda', 'rife'],
    ['anime-video', 'anime-video'],
    ['dpir-ov-gpu', 'dpir'],
    [undefined, ''],
  ])('base engine of %s is %s', (engine, expected) => {
    expect(parseEngineBase(engine)).toBe(expected);
  });

  it('splits the first suffix in the fixed order', () => {
    expect(splitBackendSuffix('dpir-trt-rtx')).toEqual({ engine: 'dpir', backend: 'trt-rtx' });
    expect(splitBackendSuffix('scunet')).toEqual({ engine: 'scunet' });
  });
});

describe('opening', () => {
  it('takes the item engine through the splitter and the settings for FP16, scene detection and sensitivity', () => {
    const { state } = open({
      operationType: 'restoration',
      initialValues: { engine: 'dpir-dml', model: 'denoise', sceneDetection: false, sensitivityValue: 0.4, codec: 'x265', container: '.mkv' },
    });
    expect(state).toMatchObject({ engine: 'dpir', backend: 'dml', model: 'denoise', fp16: true, sceneDetection: true, sensitivityValue: 0.1 });
    expect(state.encoderSettings).toMatchObject({ codec: 'x265', container: 'mkv' });
  });

  it('selects the current profile id even when the profile is gone, and applies nothing', () => {
    const { state, profile } = open({ currentProfileId: 'gone' });
    expect(profile).toBeUndefined();
    expect(state).toMatchObject({ selectedProfileId: 'gone', engine: '', model: '', scale: '2x' });
    expect(state.encoderSettings).toMatchObject({ codec: 'x264', container: 'mp4', crf: 18 });
  });

  it('applies the default profile and derives encoder settings from its fields', () => {
    const { state } = open({ defaultProfileFor: () => builtIn('upscaling-4x') });
    expect(state).toMatchObject({ selectedProfileId: 'upscaling-4x', engine: 'esrgan', backend: 'trt', scale: '4x', codec: 'x265' });
    expect(state.encoderSettings).toMatchObject({ codec: 'x265', container: 'mp4', crf: 18, pixelFormat: 'yuv420p10le' });
  });

  it('reads a custom item plug-in with manifest defaults under its own values, and keeps the keyer classic', () => {
    const plugin = { manifest: { id: 'glow', kind: 'effect', parameters: [{ id: 'a', type: 'int', default: 1 }, { id: 'b', type: 'bool', default: true }] } };
    const { state } = open({
      operationType: 'custom',
      getPlugin: (id) => (id === 'glow' ? plugin : undefined),
      initialValues: { model: 'glow', customPluginParams: { a: 5 }, keyer: 'corridor', dedupMode: 'ssim' },
    });
    expect(state).toMatchObject({ selectedPluginId: 'glow', pluginParams: { a: 5, b: true }, keyer: 'classic', dedupMode: 'accurate' });
  });
});

describe('applying a profile', () => {
  it('leaves encoding and advanced fields when the profile excludes them', () => {
    const profile: Profile = { ...builtIn('interpolation-cpu'), includeEncodingPresets: false, includeAdvancedOptions: false, sharpness: 0.9, codec: 'x265' };
    const state = applyProfile(initialAdvancedState('interpolation'), profile);
    expect(state).toMatchObject({ codec: 'x264', sharpness: 0.5, includeEncodingPresets: false, includeAdvancedOptions: false, engine: 'cain', backend: 'cpu' });
  });

  it('takes advanced and effect fields but never QTGMC ones', () => {
    const profile: Profile = { ...builtIn('interpolation-cpu'), sharpness: 0.9, dedupMode: 'psnr', qtgmcPreset: 'slow', keyer: 'x' };
    const state = applyProfile(initialAdvancedState('interpolation'), profile);
    expect(state).toMatchObject({ sharpness: 0.9, dedupMode: 'accurate', qtgmcPreset: 'medium', keyer: 'classic' });
  });
});

describe('ONNX precision', () => {
  const candidates = ['animevideov3.onnx', 'animevideov3_fp16.onnx', 'other.pth'];
  it('follows the wanted precision to the sibling file', () => {
    const base = { operationType: 'upscaling', engine: 'esrgan', model: 'animevideov3_fp16.onnx', fp16: true };
    expect(followOnnxPrecision(base, false, candidates)).toEqual({ model: 'animevideov3.onnx', fp16: false });
    expect(followOnnxPrecision(base, true, candidates)).toBeNull();
    expect(followOnnxPrecision({ ...base, model: 'other.pth' }, false, candidates)).toBeNull();
    expect(followOnnxPrecision({ ...base, operationType: 'interpolation' }, false, candidates)).toBeNull();
  });

  it('turns FP16 off for a lone FP32 file', () => {
    expect(followOnnxPrecision({ operationType: 'restoration', engine: 'x', model: 'solo.onnx', fp16: true }, true, ['solo.onnx'])).toEqual({
      model: 'solo.onnx',
      fp16: false,
    });
  });
});

describe('saving', () => {
  it('stores the combined engine and only the fields of the type', () => {
    const state = { ...initialAdvancedState('sharpening'), engine: 'rife', backend: 'trt', interpolationMultiplier: 4, sharpness: 0.7 };
    const options = buildSavedOptions(state, { showEncodingTab: true });
    expect(options).toMatchObject({ type: 'sharpening', engine: 'rife-trt', backend: 'trt', sharpness: 0.7, sensitivity: false, sensitivity_value: 0.1 });
    for (const key of ['interpolationMultiplier', 'scale', 'gpuType', 'outputFileName', 'profileId', 'lineDarkenCap']) expect(options).not.toHaveProperty(key);
  });

  it('saves both scene fields for scene detection and the GPU only in cloud mode', () => {
    const state = { ...initialAdvancedState('scene_detect'), sceneModel: 'autoshot', sceneThreshold: 0.7, useModal: true, gpuType: 'h100' };
    expect(buildSavedOptions(state, { showEncodingTab: false })).toMatchObject({ sceneModel: 'autoshot', sceneThreshold: 0.7, gpuType: 'h100' });
  });

  it('gives the output name the container extension, only with the encoding tab', () => {
    const state = { ...initialAdvancedState('upscaling'), outputFileName: 'C:\\x\\result', encoderSettings: { ...initialAdvancedState('x').encoderSettings, container: 'mkv' as const } };
    expect(buildSavedOptions(state, { showEncodingTab: true }).outputFileName).toBe('result.mkv');
    expect(buildSavedOptions(state, { showEncodingTab: false })).not.toHaveProperty('outputFileName');
    expect(buildSavedOptions({ ...state, outputFileName: '  ' }, { showEncodingTab: true })).not.toHaveProperty('outputFileName');
  });

  it('saves a custom item without a plug-in as it stands', () => {
    const state = { ...initialAdvancedState('custom'), engine: 'x', backend: 'cpu', model: 'm' };
    const options = buildSavedOptions(state, { showEncodingTab: true });
    expect(options).toMatchObject({ engine: 'x-cpu', model: 'm' });
    expect(options).not.toHaveProperty('customPluginId');
  });

  it('saves the plug-in fields for a chosen plug-in', () => {
    const state = { ...initialAdvancedState('custom'), selectedPluginId: 'glow', pluginParams: { a: 1 } };
    expect(buildSavedOptions(state, { showEncodingTab: true, plugin: { manifest: { id: 'glow' } } })).toMatchObject({
      engine: 'custom',
      model: 'glow',
      customPluginId: 'glow',
      customPluginKind: 'effect',
      customPluginParams: { a: 1 },
    });
  });

  it('keeps the profile id only while the profile still matches', () => {
    const profile = builtIn('upscaling-cpu');
    const state = applyProfile({ ...initialAdvancedState('upscaling'), selectedProfileId: profile.id }, profile);
    expect(profileMatchesState(profile, state)).toBe(true);
    expect(buildSavedOptions(state, { showEncodingTab: true, profile }).profileId).toBe('upscaling-cpu');
    expect(buildSavedOptions({ ...state, model: 'other.onnx' }, { showEncodingTab: true, profile })).not.toHaveProperty('profileId');
    expect(profileMatchesState(profile, { ...state, scale: '4x' })).toBe(false);
    expect(profileMatchesState(profile, { ...state, codec: 'x265' })).toBe(false);
  });
});

describe('operation type and names', () => {
  it('effects get their own engine on the CPU; AI operations their default profile', () => {
    const chosen = { ...initialAdvancedState('custom'), selectedPluginId: 'glow', pluginParams: { a: 1 } };
    expect(changeOperationType(chosen, 'descale', undefined)).toMatchObject({ engine: 'descale', backend: 'cpu', model: '', selectedPluginId: null, pluginParams: {} });
    expect(changeOperationType(chosen, 'interpolation', builtIn('interpolation-cpu'))).toMatchObject({ selectedProfileId: 'interpolation-cpu', engine: 'cain', model: 'rvp-v2' });
    expect(changeOperationType(chosen, 'restoration', undefined)).toMatchObject({ selectedProfileId: '', engine: '', backend: 'cpu' });
    expect(changeOperationType(chosen, 'custom', undefined).selectedPluginId).toBe('glow');
  });

  it.each([
    ['interpolation', 'Interpolation Profile'],
    ['line_darken', 'Line darken Profile'],
  ])('the new profile name for %s is %s', (type, name) => {
    expect(defaultProfileName(type)).toBe(name);
  });
});
