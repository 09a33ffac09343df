import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { installEngineRuntimeCatalog } from './modelLibrary';
import { getClassificationBackendOptions } from './customModelClassification';
import { getCustomModelEngineGuidance } from './customModelRuntimeGuidance';
import { isBackendAvailableForRuntime, isEngineAvailableForRuntime, splitExplicitBackend } from './engineCompat';
import { resetModelSources } from './modelCatalog';

beforeAll(() => installEngineRuntimeCatalog());

describe('runtime availability with the engine runtime catalog', () => {
  it('a backend needs its own packages and the engine catalog packages', () => {
    expect(isBackendAvailableForRuntime('trt', ['tensorrt'], false, false)).toBe(false);
    expect(isBackendAvailableForRuntime('trt', ['tensorrt', 'onnx-runtime'], false, false)).toBe(true);
    expect(isBackendAvailableForRuntime('pytorch-cuda', [], false, false, 'ifrnet')).toBe(false);
    expect(isBackendAvailableForRuntime('trt', [], true, false)).toBe(true);
  });

  it('an engine needs its upstream repositories unless in cloud mode or relaxed', () => {
    const torch = ['pytorch'];
    expect(isEngineAvailableForRuntime('ifrnet', torch, false, false, false)).toBe(false);
    expect(isEngineAvailableForRuntime('ifrnet', [...torch, 'upstream-repo-IFRNet'], false, false, false)).toBe(true);
    expect(isEngineAvailableForRuntime('ifrnet', torch, false, true, false)).toBe(true);
    expect(isEngineAvailableForRuntime('ifrnet', [], true, false, false)).toBe(true);
    expect(splitExplicitBackend('dpir-trt-rtx')).toEqual({ base: 'dpir', backend: 'trt-rtx' });
  });

  it('classification backends and guidance follow the catalog entry', () => {
    expect(getClassificationBackendOptions('dain').map((option) => option.value)).toEqual(['ncnn']);
    expect(getCustomModelEngineGuidance('dain')).toMatchObject({ executionMode: 'external-binary' });
    expect(getCustomModelEngineGuidance(' RIFE ')).toMatchObject({ executionMode: 'vsmlrt', onnxViaVsmlrt: true });
    expect(getCustomModelEngineGuidance('esrgan').executionMode).toBe('unknown');
  });
});

afterEach(() => {
  resetModelSources();
  installEngineRuntimeCatalog();
});
