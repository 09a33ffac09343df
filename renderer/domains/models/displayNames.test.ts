import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import {
  cleanModelFileName,
  configureDisplayNameSources,
  formatTokenLabel,
  resetDisplayNameSources,
  resolveEngineDisplayName,
  resolveModelDisplayName,
} from './displayNames';

const ENGINE_ENTRIES: Record<string, { label: string }> = { rife: { label: 'RIFE' }, empty: { label: '' } };

beforeEach(() => {
  configureDisplayNameSources({
    getEngineEntry: (engine) => ENGINE_ENTRIES[engine],
    algorithmOptions: {
      interpolation: [{ value: 'rife', label: 'RIFE - Real-Time Flow' }],
      upscaling: [
        { value: 'animejanai', label: 'AnimeJaNai' },
        { value: 'span', label: 'SPAN / Compact' },
      ],
      restoration: [{ value: 'empty', label: 'Restorer' }],
    },
    modelsForEngine: {
      interpolation: (engine) => (engine === 'rife' ? [{ value: 'rife_v4.26.onnx', label: 'RIFE 4.26' }] : []),
      upscaling: (engine) =>
        engine === 'animejanai'
          ? [
              { value: 'aj_hd_v3_compact.onnx', label: 'AnimeJaNai HD V3 Compact' },
              { value: 'aj.onnx', label: 'AnimeJaNai' },
            ]
          : [],
      restoration: () => [],
    },
    marketplaceModels: [
      { name: 'Old Name', variants: [{ filename: 'Shared.onnx' }] },
      { name: 'Span Anime', variants: [{ filename: 'SPAN_anime_x2.onnx' }, { filename: 'shared.ONNX' }] },
    ],
    communityEngines: (operation) => (operation === 'upscaling' ? [{ value: 'comm', label: 'Community Engine' }] : []),
    communityModelsByEngine: (engine) => (engine === 'comm' ? [{ value: 'c.onnx', label: 'Community Engine Model C' }] : []),
  });
});

afterEach(() => resetDisplayNameSources());

describe('engine labels', () => {
  it.each([
    ['rife', 'trt', 'RIFE (TensorRT)'],
    ['rife', 'xyz', 'RIFE (XYZ)'],
    ['rife-v2', undefined, 'RIFE'],
    ['empty', undefined, 'Restorer'],
    ['animejanai', 'trt-rtx', 'AnimeJaNai (TensorRT RTX)'],
    ['comm', undefined, 'Community Engine'],
    ['line_darken', undefined, 'Line Darken'],
    ['my_engine', undefined, 'My Engine'],
    ['my__great_engine-x', 'cpu', 'My Great Engine (CPU)'],
    ['', 'trt', ''],
    ['toString', undefined, 'ToString'],
  ])('%j with backend %j is %j', (engine, backend, label) => {
    expect(resolveEngineDisplayName(engine, backend)).toBe(label);
  });
});

describe('model labels', () => {
  it.each([
    ['aj_hd_v3_compact.onnx', 'animejanai', 'HD V3 Compact'],
    ['C:\\models\\aj_hd_v3_compact.onnx', 'animejanai-trt', 'HD V3 Compact'],
    ['aj.onnx', 'animejanai', 'AnimeJaNai'],
    ['rife_v4.26.onnx', 'rife', '4.26'],
    ['span_anime_X2.ONNX', undefined, 'Span Anime'],
    ['shared.onnx', undefined, 'Span Anime'],
    ['c.onnx', 'comm', 'Community Engine Model C'],
    ['rife-426', undefined, 'rife-426'],
    ['denoise', 'rife', 'denoise'],
    ['2x_SomeModel_fp16.onnx', undefined, 'Some Model'],
    ['/m/4x-HFA2kCompact_op17_fp32-1080p.pth', undefined, 'HFA2k Compact'],
    ['', 'rife', ''],
  ])('%j with engine %j is %j', (model, engine, label) => {
    expect(resolveModelDisplayName(model, engine)).toBe(label);
  });

  it.each([
    ['fp16_model_clamp.safetensors', 'Model'],
    ['sudo_RealESRGAN_batch8.pt', 'Real ESRGAN'],
    ['model_fp16_v2.onnx', 'Model Fp16 V2'],
    ['x_net_4k.ckpt', 'X Net'],
  ])('cleans the file name %j as %j', (fileName, label) => {
    expect(cleanModelFileName(fileName)).toBe(label);
  });
});

describe('token labels', () => {
  it.each([
    ['line_darken', 'Line Darken'],
    ['  warp--sharpen  now ', 'Warp Sharpen Now'],
    ['rife.v4', 'Rife.V4'],
    ['qtgmc', 'Qtgmc'],
  ])('%j is %j', (token, label) => {
    expect(formatTokenLabel(token)).toBe(label);
  });
});
