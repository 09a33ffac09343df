import { afterEach, describe, expect, it } from 'vitest';
import { getUpscaleCascadePasses } from '../processing/runner/neighbours';
import {
  configureModelSources,
  getAvailableModels,
  getDefaultRestorationModel,
  getRestorationModelsForEngine,
  getUpscalingModelsForEngine,
  resetModelSources,
  type CustomModelInfo,
} from './modelCatalog';
import { scaleMarksOf } from './modelOptionCatalogs';

afterEach(() => resetModelSources());

describe('catalog lists', () => {
  it('every upscaling engine offers models, one recommended where the catalog marks it', () => {
    const esrgan = getUpscalingModelsForEngine('esrgan-ncnn');
    expect(esrgan.map((option) => option.value)).toEqual(['animevideov3.onnx', '2x-AnimeSharpV3-fp16.onnx', 'animevideov3_fp16.onnx']);
    expect(esrgan.find((option) => option.recommended)?.value).toBe('2x-AnimeSharpV3-fp16.onnx');
    expect(esrgan[0]!.supportedScales).toEqual(['2x']);
    expect(getUpscalingModelsForEngine('hggt')[0]).toMatchObject({ value: 'hggt_4x.onnx', supportedScales: ['4x'] });
    expect(getUpscalingModelsForEngine('nosuch')).toEqual([]);
  });

  it.each([
    [' DPIR-DML ', 'denoise'],
    ['anime-video-ncnn', 'strength-15'],
    ['scunet-trt', undefined],
  ])('restoration engine %j lists from %j', (engine, first) => {
    expect(getRestorationModelsForEngine(engine)[0]?.value).toBe(first);
  });

  it('the default restoration model is the recommended one, else nothing', () => {
    expect(getDefaultRestorationModel('dehalo')).toBe('1x_DeHalo_v1_Compact_fp16_op20.onnx');
    expect(getDefaultRestorationModel('nosuch')).toBe('');
  });
});

describe('cascade passes', () => {
  it.each([
    ['animevideov3.onnx', '4x', 2],
    ['hggt_4x.onnx', '4x', 1],
    ['cugan_pro-2x.onnx', '8x', 3],
    ['anything', '1x', 1],
    ['realesr-general-wdn-x4v3', '4x', 2],
  ])('%s at %s takes %i passes', (model, scale, passes) => {
    expect(getUpscaleCascadePasses(model, scale)).toBe(passes);
  });
});

describe('scale marks', () => {
  it.each([
    ['2x-AnimeSharpV3-fp16.onnx', ['2x']],
    ['2x_AnimeJaNai_V2_Compact_36k.onnx', []],
    ['MIAVSR_REDS_x4.pth', []],
    ['model x4.onnx', ['4x']],
    ['net scale 2.0x and up3x 4x 2x', ['2x', '3x', '4x']],
    ['5x model', []],
  ])('%s gives %j', (name, marks) => {
    expect(scaleMarksOf(name)).toEqual(marks);
  });
});

describe('merged picker list', () => {
  const custom = (engine: string, backends?: string[]): CustomModelInfo => ({
    filename: 'mine-4x.onnx',
    path: '/models/mine-4x.onnx',
    isClassified: true,
    classification: { operationType: 'upscaling', engine, ...(backends ? { compatibleBackends: backends } : {}) },
  });

  it('lists marketplace, runtime files, custom, then catalog, each value once', () => {
    configureModelSources({
      marketplaceModels: (operation, base) => (operation === 'upscaling' && base === 'esrgan' ? [{ value: 'animevideov3.onnx', label: 'AV3 (Marketplace)' }] : []),
    });
    const list = getAvailableModels('upscaling', 'esrgan-trt', 'trt', [custom('esrgan')], { esrgan: ['animevideov3.onnx', 'extra-x4.onnx', 'probed.onnx'] }, {
      esrgan: { 'probed.onnx': ['3x'] },
    });
    expect(list.map((option) => option.value)).toEqual([
      'animevideov3.onnx',
      'extra-x4.onnx',
      'probed.onnx',
      '/models/mine-4x.onnx',
      '2x-AnimeSharpV3-fp16.onnx',
      'animevideov3_fp16.onnx',
    ]);
    expect(list[0]!.label).toBe('AV3 (Marketplace)');
    expect(list[1]).toMatchObject({ label: expect.stringMatching(/ \(Bundled\)$/), supportedScales: ['4x'] });
    expect(list[2]!.supportedScales).toEqual(['3x']);
    expect(list[3]).toMatchObject({ label: expect.stringMatching(/ \(Custom\)$/), supportedScales: ['4x'] });
  });

  it.each([
    [undefined, 'trt', true],
    [['trt'], 'trt', true],
    [['dml'], 'trt', false],
  ])('a custom model for backends %j is offered on %s: %s', (backends, backend, offered) => {
    const list = getAvailableModels('upscaling', 'esrgan-trt', backend, [custom('esrgan', backends)], {}, {});
    expect(list.some((option) => option.value === '/models/mine-4x.onnx')).toBe(offered);
  });

  it('answers nothing for other operations and lists the strengths for anime-video', () => {
    expect(getAvailableModels('effects', 'esrgan', '', [], {}, {})).toEqual([]);
    expect(getAvailableModels('restoration', 'anime-video', '', [], {}, {}).map((option) => option.value)).toEqual([
      'strength-15',
      'strength-25',
      'strength-50',
      'strength-gan',
    ]);
  });
});
