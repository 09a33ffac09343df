import { afterEach, describe, expect, it, vi } from 'vitest';
import { updateSettings } from '../../../settings/settingsStore';
import { configureModelSources, resetModelSources } from '../../../models/modelCatalog';
import {
  backendListFor,
  changeAlgorithm,
  changeRestorationEngine,
  correctedBackend,
  correctedModel,
  correctedMultiplier,
  displayedModelOptions,
  EMPTY_MODEL_SOURCES,
} from './modelTabRules';

afterEach(() => resetModelSources());

describe('keeping the model valid', () => {
  const list = [
    { value: 'a.onnx', label: 'A' },
    { value: 'b', label: 'B' },
  ];
  it.each<[string, string, { value: string; label: string }[], string | null]>([
    ['an empty list clears a catalog model', 'rvp-v2', [], ''],
    ['an empty list keeps a file path', 'C:\\models\\mine.onnx', [], null],
    ['no model takes the first', '', list, 'a.onnx'],
    ['an unlisted catalog model becomes the first', 'zzz', list, 'a.onnx'],
    ['an unlisted external file stays', '/m/x.pth', list, null],
    ['a listed model stays', 'b', list, null],
  ])('%s', (_name, model, options, expected) => {
    expect(correctedModel('upscaling', model, options)).toBe(expected);
  });

  it('leaves effect types alone', () => {
    expect(correctedModel('sharpening', 'x', [])).toBeNull();
  });

  it('offers a current external file first as its file name and (Current)', () => {
    expect(displayedModelOptions('interpolation', 'rife', '/m/custom.pth', [{ value: 'rife-46', label: 'rife-46' }])).toEqual([
      { value: '/m/custom.pth', label: 'custom.pth (Current)' },
      { value: 'rife-46', label: 'rife-46' },
    ]);
  });

  it('groups FP16 and FP32 files for upscaling', () => {
    const options = displayedModelOptions('upscaling', 'esrgan', 'x_fp16.onnx', [
      { value: 'x_fp16.onnx', label: 'X fp16' },
      { value: 'x.onnx', label: 'X' },
    ]);
    expect(options).toEqual([{ value: 'x.onnx', label: 'X', description: 'Half Precision (FP16) toggle selects FP16 vs FP32 weights when both exist.' }]);
  });

  it('keeps the multiplier among the supported ones', () => {
    expect(correctedMultiplier(3, [2, 4, 8])).toBe(2);
    expect(correctedMultiplier(4, [2, 4, 8])).toBeNull();
  });
});

describe('backends', () => {
  it('narrows to community backends and takes the first when the current one is missing', () => {
    configureModelSources({ communityBackendsByEngine: (engine) => (engine === 'neo' ? ['ncnn', 'cpu'] : undefined) });
    const list = backendListFor('neo', true, null);
    expect(list.map((option) => option.value)).toEqual(['cpu', 'ncnn']);
    expect(correctedBackend('neo', 'trt', list)).toBe('cpu');
    expect(correctedBackend('neo', 'ncnn', list)).toBeNull();
    expect(correctedBackend('', 'trt', list)).toBeNull();
  });

  it('keeps only backends whose runtime packages are installed, outside cloud mode and development builds', () => {
    vi.stubEnv('DEV', false);
    expect(backendListFor('dpir', false, ['onnx-runtime']).map((option) => option.value)).toEqual([]);
    updateSettings({ showUnsupportedEngines: true });
    expect(backendListFor('dpir', false, ['onnx-runtime']).map((option) => option.value)).toEqual(['dml']);
    expect(backendListFor('dpir', true, ['onnx-runtime']).map((option) => option.value)).toEqual(['dml', 'trt', 'trt-rtx']);
    expect(backendListFor('dpir', false, null).map((option) => option.value)).toEqual(['dml', 'trt', 'trt-rtx']);
    updateSettings({ showUnsupportedEngines: false });
    vi.unstubAllEnvs();
  });

  it('switching the algorithm takes the first backend and model of the new engine', () => {
    configureModelSources({ engineBackends: (engine) => (engine === 'gmfss' ? ['trt', 'pytorch-cuda'] : undefined) });
    expect(changeAlgorithm('interpolation', 'gmfss', 'ncnn', true, null, EMPTY_MODEL_SOURCES)).toEqual({
      engine: 'gmfss',
      backend: 'trt',
      model: 'gmf-union',
    });
  });

  it('a restoration engine given with a backend suffix takes that backend and the default model', () => {
    expect(changeRestorationEngine('dpir-dml', 'trt', true, null, EMPTY_MODEL_SOURCES)).toEqual({ engine: 'dpir', backend: 'dml', model: 'denoise' });
    expect(changeRestorationEngine('scunet', 'dml', true, null, EMPTY_MODEL_SOURCES)).toEqual({ engine: 'scunet', backend: 'trt', model: 'denoise-sharpen' });
  });
});
