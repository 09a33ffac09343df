import { describe, expect, it } from 'vitest';
import { filenamesMatchForEngine } from './modelFilenameCompat';
import { buildModelVariant, MARKETPLACE_MODELS, searchModels } from './modelRegistry';
import { isCustomModelCompatibleWithContext, type CustomModelInfo } from '../../types/customModels';
import { importLabelOf, importRefusal } from './useCustomModelsManager';
import { getClassificationBackendOptions, getClassificationEngineOptions } from './customModelClassification';
import { resetGpuState, updateGpuState } from '../gpu';
import { getCustomModelEngineGuidance } from './customModelRuntimeGuidance';
import { filterAndSortModels, formatSize, isModelDiscovered, sizeTextToMb, standaloneFiles } from './modelsPageRules';

describe('registry and file names', () => {
  it('derives a variant id and format from the file name', () => {
    const variant = buildModelVariant('sc_davit_small.msft_in1k_256px_b100_30k_coloraug0.4.pth', 'PyTorch 30K', 187);
    expect(variant).toMatchObject({ id: 'sc-davit-small-msft-in1k-256px-b100-30k-coloraug0-4-pth', format: 'pth', fp16: false, recommended: false });
    expect(buildModelVariant('2x_AnimeJaNai_V2_Compact_36k.pth', 'PyTorch', 2.3).id).toBe('2x-animejanai-v2-compact-36k-pth');
  });

  it('the built-in table holds every model once, grouped by category, with its files and recommended variant', () => {
    const categories = MARKETPLACE_MODELS.map((model) => model.category).filter((category, index, all) => category !== all[index - 1]);
    expect(categories).toEqual(['upscaling', 'interpolation', 'restoration', 'scene-detection']);
    const perCategory = Object.fromEntries(categories.map((category) => [category, MARKETPLACE_MODELS.filter((model) => model.category === category).length]));
    expect(perCategory).toEqual({ upscaling: 61, interpolation: 12, restoration: 11, 'scene-detection': 10 });
    expect(new Set(MARKETPLACE_MODELS.map((model) => model.id)).size).toBe(94);

    const variants = MARKETPLACE_MODELS.flatMap((model) => model.variants);
    const formats = variants.reduce<Record<string, number>>((counts, variant) => ({ ...counts, [variant.format]: (counts[variant.format] ?? 0) + 1 }), {});
    expect([variants.length, formats]).toEqual([288, { onnx: 213, pth: 61, pkl: 14 }]);
    expect(new Set(variants.map((variant) => variant.filename)).size).toBe(288);
    expect(new Set(MARKETPLACE_MODELS.map((model) => model.architecture)).size).toBe(32);

    expect(MARKETPLACE_MODELS.filter((model) => !model.compatible).map((model) => model.id)).toEqual([
      'modernspanimation-v2',
      'modernspanimation-v15',
      'modernspanimation-v1',
      'anisd-ac-span',
      'anisd-dc-span',
      'anisd-g6i1-span',
      'safmn-x2',
      'safmn-x4',
      'apisr-grl-4x',
      'waifu2x-anime-scale2x',
      'waifu2x-anime-denoise',
      'waifu2x-cunet',
      'waifu2x-photo',
      'waifu2x-upconv7',
      'waifu2x-upresnet10',
    ]);
    for (const model of MARKETPLACE_MODELS) {
      const recommended = model.variants.filter((variant) => variant.recommended);
      const withoutDefault = model.id === 'sc-efficientformer-rife46' || model.id === 'sc-davit';
      expect([model.id, recommended.length]).toEqual([model.id, withoutDefault ? 0 : 1]);
      if (model.variants.some((variant) => variant.fp16 && variant.format === 'onnx') && recommended[0]) {
        expect([model.id, recommended[0].fp16, recommended[0].format]).toEqual([model.id, true, 'onnx']);
      }
      expect(model.scale >= 1 && model.scale <= 4 && model.description.length > 0).toBe(true);
    }
  });

  it('searches in any case and matches equivalent file names per engine', () => {
    expect(searchModels('ANIME').map((model) => model.id)).toEqual(searchModels('anime').map((model) => model.id));
    expect(filenamesMatchForEngine('esrgan', 'RealESR-AnimeVideoV3.onnx', 'animevideov3.onnx')).toBe(true);
    expect(filenamesMatchForEngine('cugan', 'RealESR-AnimeVideoV3.onnx', 'animevideov3.onnx')).toBe(false);
  });
});

describe('models page rules', () => {
  it('a model found on disk under an older equivalent name counts as detected', () => {
    const model = MARKETPLACE_MODELS.find((entry) => entry.id === 'realesr-animevideov3')!;
    expect(isModelDiscovered(model, { esrgan: ['animevideov3.onnx'] })).toBe(true);
    expect(standaloneFiles(MARKETPLACE_MODELS, { esrgan: ['animevideov3.onnx', 'mine.onnx'], rife: ['vfss.onnx'] })).toEqual([
      { engine: 'esrgan', filename: 'mine.onnx' },
      { engine: 'rife', filename: 'vfss.onnx' },
    ]);
  });

  it('filters by category and compatibility and sorts by the smallest variant', () => {
    const scene = filterAndSortModels(MARKETPLACE_MODELS, { category: 'scene-detection', compatibleOnly: true, search: '', sort: 'name' });
    expect(scene.every((model) => model.category === 'scene-detection' && model.compatible)).toBe(true);
    const bySize = filterAndSortModels(MARKETPLACE_MODELS, { category: 'all', compatibleOnly: false, search: '', sort: 'size-asc' });
    expect(Math.min(...bySize[0]!.variants.map((variant) => variant.sizeMb))).toBe(0.1);
  });

  it.each([
    ['1.5 GB', 1536],
    ['512.00 KB', 0.5],
    ['2 MB', 2],
    ['n/a', 0],
  ])('size text %s is %d MB', (text, mb) => {
    expect(sizeTextToMb(text)).toBeCloseTo(mb);
  });

  it('formats sizes', () => {
    expect([formatSize(0.1), formatSize(12.34), formatSize(2048)]).toEqual(['102 KB', '12.3 MB', '2.0 GB']);
  });
});

describe('custom models', () => {
  const model = (engine: string, backends?: string[]): CustomModelInfo => ({
    filename: 'm.onnx',
    path: '/m/m.onnx',
    fileType: 'onnx',
    size: '1 B',
    isClassified: true,
    classification: { operationType: 'restoration', engine, ...(backends ? { compatibleBackends: backends } : {}) },
  });

  it.each([
    ['dpir-dml', undefined, 'dpir', 'trt', true],
    ['anime-video-ncnn', undefined, 'anime-video-dml', 'dml', true],
    ['dpir', ['trt'], 'dpir', 'trt', true],
    ['dpir', ['trt'], 'dpir', 'dml', false],
    ['scunet', undefined, 'dpir', 'trt', false],
  ])('classified %s %j offered for %s on %s: %s', (engine, backends, requested, backend, offered) => {
    expect(isCustomModelCompatibleWithContext({ customModel: model(engine, backends), operationType: 'restoration', engine: requested, backend })).toBe(offered);
  });

  it('refuses an import before it starts, with the reason', () => {
    expect(importRefusal(null, null)).toBe('Choose a model file to import');
    expect(importRefusal('/m/x.bin', null)).toBe('Only .onnx and .pth files are supported');
    expect(importRefusal('/m/x.onnx', { fileKind: 'unknown', onnxOk: false, onnxError: 'boom', supportedScales: [], inputs: [], outputs: [] })).toBe('boom');
    expect(importRefusal('/m/x.onnx', { fileKind: 'onnx', onnxOk: false, supportedScales: [], inputs: [], outputs: [] })).toBe(
      'This ONNX file could not be parsed. Fix or re-export the model before importing.',
    );
    expect(importRefusal('/m/x.pth', { fileKind: 'unknown', onnxOk: false, supportedScales: [], inputs: [], outputs: [] })).toBeNull();
    expect([importLabelOf('C:\\models\\x.onnx'), importLabelOf('/models/')]).toEqual(['x.onnx', '/models/']);
  });

  it('an algorithm without a catalog entry gets the generic guidance and every backend this machine runs', () => {
    expect(getCustomModelEngineGuidance('esrgan')).toMatchObject({ executionMode: 'unknown', onnxViaVsmlrt: false });
    // Without a GPU and off Windows: the CPU, NCNN, OpenVINO CPU and PyTorch (CPU) backends.
    expect(getClassificationBackendOptions('esrgan').map((option) => option.value)).toEqual(['cpu', 'ncnn', 'ov-cpu', 'pytorch']);
    updateGpuState({ hasNVIDIA: true });
    try {
      expect(getClassificationBackendOptions('esrgan').map((option) => option.value)).toEqual([
        'cpu', 'ncnn', 'trt', 'trt-rtx', 'ort-cuda', 'ov-cpu', 'pytorch', 'pytorch-cuda',
      ]);
      expect(getClassificationEngineOptions('restoration').map((option) => option.value)).toEqual([
        'dpir', 'scunet', 'fmnet', 'deepdeband', 'anime-video-ncnn', 'anime-video',
      ]);
    } finally {
      resetGpuState();
    }
    // A restoration model on a machine without Windows or an NVIDIA GPU is not offered DirectML or TensorRT engines.
    expect(getClassificationEngineOptions('restoration').map((option) => option.value)).toEqual(['fmnet', 'deepdeband', 'anime-video-ncnn']);
  });
});
