import { describe, expect, it } from 'vitest';
import type { PluginInfo } from '../taskForm/sources/plugins';
import { getEffectKnownKeysForQueueFields, extractEffectQueueValues, getEffectQueueDefaults, isEffectSchemaType } from './effectParamSchema';
import { buildEffectParams } from './effectParams';
import { interpolationCommandForEngine, normalizeInterpolationRouting } from './interpolationRouting';
import {
  BUILTIN_TAVRO_EFFECT_DEFINITIONS,
  findEffectDefinitionInCatalog,
  findEngineInDefinition,
  manifestCategoryToStudioCategory,
  mergeStudioEffectCatalog,
  pluginInfosToNodePaletteItems,
  studioCategoriesForCatalog,
} from './pipelineEffectCatalog';

describe('buildEffectParams', () => {
  it.each<[string, string, Record<string, unknown>, Record<string, unknown>]>([
    ['sharpening without a value', 'sharpening', {}, { sharpness: 0.5 }],
    ['sharpness as numeric text', 'sharpening', { sharpness: '0.8' }, { sharpness: 0.8 }],
    ['sharpness as other text', 'sharpening', { sharpness: 'soft' }, { sharpness: 0.5 }],
    ['sharpness as empty text', 'sharpening', { sharpness: '' }, { sharpness: 0 }],
    ['null is skipped', 'sharpening', { sharpness: null, customPluginParams: { sharpness: 0.7 } }, { sharpness: 0.7 }],
    [
      'the item wins over plug-in parameters',
      'line_darken',
      { lineDarkenStrength: 64, customPluginParams: { line_darken_strength: 10 } },
      { line_darken_strength: 64, line_darken_cap: 191, line_darken_thinning: 0 },
    ],
    [
      'request keys are read from the item',
      'line_darken',
      { line_darken_strength: 10 },
      { line_darken_strength: 10, line_darken_cap: 191, line_darken_thinning: 0 },
    ],
    ['scene threshold alias', 'scene_detect', { threshold: 0.7 }, { sceneThreshold: 0.7 }],
    [
      'chroma key percentages, keyer always classic',
      'chroma_key',
      { tolerance: 45, softness: -0.2, keyer: 'corridor_key', spillSuppression: 'true' },
      { keyer: 'classic', key_color: '#00FF00', tolerance: 0.45, softness: 0, spill_suppression: true },
    ],
    ['tolerance above 100 percent', 'chroma_key', { tolerance: 150 }, expect.objectContaining({ tolerance: 1 })],
    ['tolerance as a fraction', 'chroma_key', { tolerance: 0.3 }, expect.objectContaining({ tolerance: 0.3 })],
    ['qtgmc field order as text 0', 'qtgmc', { qtgmcTff: '0' }, { qtgmc_preset: 'medium', qtgmc_tff: false, qtgmc_output_fps: 'same' }],
    ['qtgmc field order as text yes', 'qtgmc', { qtgmcTff: 'yes' }, expect.objectContaining({ qtgmc_tff: true })],
    ['qtgmc field order as number', 'qtgmc', { qtgmc_tff: 0 }, expect.objectContaining({ qtgmc_tff: false })],
    ['a number becomes text for a text default', 'descale', { descaleKernel: 5 }, expect.objectContaining({ descale_kernel: '5' })],
    ['an infinite number gives the default', 'warp_sharpen', { warpDepth: Infinity }, expect.objectContaining({ warp_depth: 16 })],
    ['custom passes plug-in parameters untouched', 'custom', { sharpness: 2, customPluginParams: { strength: '9', x: null } }, { strength: '9', x: null }],
    ['custom without parameters', 'custom', {}, {}],
    ['upscaling has none', 'upscaling', { sharpness: 1 }, {}],
    ['an unknown id has none', 'blur', {}, {}],
  ])('%s', (_name, type, item, expected) => {
    expect(buildEffectParams(type, item)).toEqual(expected);
  });

  it('works without an item', () => {
    expect(buildEffectParams('temporal_fix')).toEqual({ temporal_strength: 400, temporal_radius: 6 });
  });
});

describe('schema helpers', () => {
  it('know exactly the ten schema types', () => {
    expect(isEffectSchemaType('hdr_convert')).toBe(true);
    expect(isEffectSchemaType('custom')).toBe(false);
    expect(isEffectSchemaType('interpolation')).toBe(false);
  });

  it('give queue defaults and values by queue key', () => {
    expect(getEffectQueueDefaults('color_fix')).toEqual({ waveletLevels: 5, colorStrength: 0.5, referencePath: '' });
    expect(extractEffectQueueValues('warp_sharpen', { warp_blur: '3' }, { warpChroma: 1 })).toEqual({
      warpThresh: 128,
      warpBlurType: 1,
      warpBlur: 3,
      warpDepth: 16,
      warpChroma: 1,
    });
  });

  it('list the keys consumed by the named fields', () => {
    expect([...getEffectKnownKeysForQueueFields('scene_detect', ['sceneThreshold'])].sort()).toEqual(['sceneThreshold', 'threshold']);
    expect([...getEffectKnownKeysForQueueFields('line_darken', ['lineDarkenCap'])].sort()).toEqual(['lineDarkenCap', 'line_darken_cap']);
  });
});

describe('interpolation routing', () => {
  it.each<[string | undefined, string | undefined, { engine?: string; backend?: string }]>([
    ['dain-pytorch', 'pytorch-cuda', { engine: 'dain', backend: 'ncnn' }],
    ['ifrnet', 'trt', { engine: 'ifrnet', backend: 'pytorch' }],
    ['ifrnet', '', { engine: 'ifrnet', backend: '' }],
    ['ifrnet', 'pytorch-cuda', { engine: 'ifrnet', backend: 'pytorch-cuda' }],
    ['rife', 'trt', { engine: 'rife', backend: 'trt' }],
    ['EMA-vfi', 'dml', { engine: 'EMA-vfi', backend: 'pytorch' }],
    [undefined, undefined, {}],
  ])('%s with %s', (engine, backend, expected) => {
    expect(normalizeInterpolationRouting(engine, backend)).toEqual(expected);
  });

  it.each<[string | undefined, ReturnType<typeof interpolationCommandForEngine>]>([
    ['cain-trt', { command: 'run_cain_trt' }],
    ['rife', { command: 'run_cain_trt' }],
    ['Optical Flow - RIFE (TensorRT)', { command: 'run_rife_trt' }],
    ['gmfss', { command: 'run_gmfss_trt', trtEnabled: false }],
    ['GMFSS Union (TensorRT)', { command: 'run_gmfss_trt', trtEnabled: true }],
    ['GMFlow', { command: 'run_gmfss_trt', trtEnabled: false }],
    ['VFIMamba', { command: 'run_vfimamba' }],
    ['State Space', { command: 'run_vfimamba' }],
    [undefined, { command: 'run_cain_trt' }],
  ])('%s goes to its command', (engine, expected) => {
    expect(interpolationCommandForEngine(engine)).toEqual(expected);
  });
});

describe('catalog', () => {
  const plugin = (id: string, category?: string): PluginInfo => ({
    manifest: { id, name: `${id} name`, description: `${id} text`, ...(category !== undefined ? { category } : {}), kind: 'effect' },
  });

  it('holds the thirteen built-in definitions in order', () => {
    expect(BUILTIN_TAVRO_EFFECT_DEFINITIONS.map((definition) => definition.type)).toEqual([
      'interpolation',
      'upscaling',
      'restoration',
      'sharpening',
      'line_darken',
      'temporal_fix',
      'qtgmc',
      'color_fix',
      'chroma_key',
      'scene_detect',
      'warp_sharpen',
      'descale',
      'hdr_convert',
    ]);
    const motion = BUILTIN_TAVRO_EFFECT_DEFINITIONS[0]!;
    expect(findEngineInDefinition(motion, 'cain')).toEqual({ key: 'cain', label: 'CAIN - Channel Attention', models: ['rvp-v1', 'rvp-v2', 'cvp-v6'], defaultModel: 'rvp-v1' });
    expect(findEngineInDefinition(BUILTIN_TAVRO_EFFECT_DEFINITIONS[1], 'animejanai')?.scales).toEqual([1, 2, 4]);
    expect(BUILTIN_TAVRO_EFFECT_DEFINITIONS[2]!.engines).toHaveLength(10);
    expect(findEngineInDefinition(undefined, 'cain')).toBeUndefined();
  });

  it.each([
    ['  SCALE ', 'Scale'],
    ['Audio', 'Plugins'],
    ['', 'Plugins'],
    [undefined, 'Plugins'],
    ['effects', 'Effects'],
  ])('manifest category %j is %s', (category, expected) => {
    expect(manifestCategoryToStudioCategory(category)).toBe(expected);
  });

  it('merges plug-ins after the built-ins and orders the categories', () => {
    expect(studioCategoriesForCatalog(BUILTIN_TAVRO_EFFECT_DEFINITIONS)).toEqual(['Motion', 'Scale', 'Enhance', 'Effects']);
    const catalog = mergeStudioEffectCatalog([plugin('glow'), plugin('zoom', 'Scale')]);
    expect(catalog.slice(13)).toEqual([
      { category: 'Plugins', type: 'custom', pluginId: 'glow', description: 'glow text', engines: [{ key: 'glow', label: 'glow name', models: ['glow'], defaultModel: 'glow' }] },
      { category: 'Scale', type: 'custom', pluginId: 'zoom', description: 'zoom text', engines: [{ key: 'zoom', label: 'zoom name', models: ['zoom'], defaultModel: 'zoom' }] },
    ]);
    expect(studioCategoriesForCatalog(catalog)).toEqual(['Motion', 'Scale', 'Enhance', 'Effects', 'Plugins']);
    expect(pluginInfosToNodePaletteItems([plugin('glow')])).toEqual([
      { type: 'custom', label: 'glow name', icon: 'puzzle', color: 'var(--accent-solid-strong)', category: 'custom', pluginId: 'glow' },
    ]);
  });

  it('finds plug-in definitions by plug-in id and built-ins by type', () => {
    const catalog = mergeStudioEffectCatalog([plugin('x'), plugin('sharpening')]);
    expect(findEffectDefinitionInCatalog(catalog, { type: 'custom', engine: 'x', model: '', config: { pluginId: '' } })?.pluginId).toBe('x');
    expect(findEffectDefinitionInCatalog(catalog, { type: 'custom', engine: 'x', config: { pluginId: 'sharpening' } })?.pluginId).toBe('sharpening');
    const builtIn = findEffectDefinitionInCatalog(catalog, { type: 'sharpening', engine: 'sharpening' });
    expect(builtIn?.pluginId).toBeUndefined();
    expect(builtIn?.category).toBe('Effects');
    expect(findEffectDefinitionInCatalog(catalog, { type: 'custom', engine: 'missing' })).toBeUndefined();
  });
});
