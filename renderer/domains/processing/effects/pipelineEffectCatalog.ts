/**
 * The processing operations a user can pick: the studio's effect definitions,
 * the effect choices of the advanced options, the node editor's palette, and
 * installed processing plug-ins merged into those lists.
 */

import {
  getDefaultRestorationModel,
  getInterpolationModelsForEngine,
  getRestorationEngineOptions,
  getRestorationModelsForEditor,
  INTERPOLATION_ENGINES,
  UPSCALING_ENGINES,
} from '../../models/modelCatalog';
import type { PluginInfo } from '../taskForm/sources/plugins';
import {
  INFERENCE_TYPES,
  isItemEffectType,
  type EffectSchemaType,
  type ItemEffectType,
} from './effectParamSchema';

export type TavroEffectCategory = 'Motion' | 'Scale' | 'Enhance' | 'Effects' | 'Plugins';

export type TavroEffectType = (typeof INFERENCE_TYPES)[number] | EffectSchemaType | 'custom';

export interface TavroEffectEngine {
  key: string;
  label: string;
  models?: string[];
  defaultModel?: string;
  /** Whole-number factors. */
  scales?: number[];
}

export interface TavroEffectDefinition {
  category: TavroEffectCategory;
  type: TavroEffectType;
  engines: TavroEffectEngine[];
  /** Set for plug-in definitions only. */
  pluginId?: string;
  description?: string;
}

export const STUDIO_CATEGORY_ORDER: readonly TavroEffectCategory[] = ['Motion', 'Scale', 'Enhance', 'Effects', 'Plugins'];

const single = (type: TavroEffectType, label: string): TavroEffectDefinition => ({
  category: 'Effects',
  type,
  engines: [{ key: type, label }],
});

export const BUILTIN_TAVRO_EFFECT_DEFINITIONS: readonly TavroEffectDefinition[] = [
  {
    category: 'Motion',
    type: 'interpolation',
    engines: Object.entries(INTERPOLATION_ENGINES).map(([key, entry]) => {
      const models = getInterpolationModelsForEngine(key);
      const preferred = models.find((option) => option.recommended) ?? models[0];
      return {
        key,
        label: entry.label,
        models: models.map((option) => option.value),
        ...(preferred ? { defaultModel: preferred.value } : {}),
      };
    }),
  },
  {
    category: 'Scale',
    type: 'upscaling',
    engines: Object.entries(UPSCALING_ENGINES).map(([key, entry]) => ({ key, label: entry.label, scales: [...(entry.scales ?? [])] })),
  },
  {
    category: 'Enhance',
    type: 'restoration',
    engines: getRestorationEngineOptions().map((option) => ({
      key: option.value,
      label: option.label,
      models: getRestorationModelsForEditor(option.value),
      defaultModel: getDefaultRestorationModel(option.value),
    })),
  },
  single('sharpening', 'Sharpening'),
  single('line_darken', 'Line Darken'),
  single('temporal_fix', 'Temporal Fix'),
  single('qtgmc', 'QTGMC Deinterlace'),
  single('color_fix', 'Color Fix'),
  single('chroma_key', 'Chroma Key'),
  single('scene_detect', 'Scene Detection'),
  single('warp_sharpen', 'Warp Sharpen'),
  single('descale', 'Descale'),
  single('hdr_convert', 'HDR Convert (Technical + AI)'),
];

export type BuiltinEffectType = ItemEffectType;

export const isBuiltinEffectType = isItemEffectType;

export interface EffectOption {
  value: BuiltinEffectType;
  label: string;
  description: string;
}

export const MODEL_TAB_BUILTIN_EFFECT_OPTIONS: readonly EffectOption[] = [
  { value: 'sharpening', label: 'Sharpening (CAS)', description: 'Contrast adaptive' },
  { value: 'warp_sharpen', label: 'Warp Sharpen (Anime)', description: 'Anime line sharpening' },
  { value: 'line_darken', label: 'Line Darken', description: 'Darken outlines' },
  { value: 'temporal_fix', label: 'Temporal Fix', description: 'Reduce flicker' },
  { value: 'qtgmc', label: 'QTGMC Deinterlace', description: 'Deinterlacing' },
  { value: 'descale', label: 'Descale', description: 'Inverse scaling' },
  { value: 'color_fix', label: 'Color Fix', description: 'Wavelet color correction' },
  { value: 'chroma_key', label: 'Chroma Key', description: 'Green screen removal' },
  { value: 'scene_detect', label: 'Scene Detection (ML)', description: 'ML-based scene cuts' },
];

export interface NodePaletteItem {
  type: TavroEffectType;
  label: string;
  /** Icon name of the component kit. */
  icon: string;
  color: string;
  category: 'io' | 'ai' | 'effects' | 'custom';
  pluginId?: string;
}

export const BUILTIN_NODE_PROCESSING_PALETTE: readonly NodePaletteItem[] = [
  { type: 'interpolation', label: 'Interpolation', icon: 'keyframes', color: '#8b5cf6', category: 'ai' },
  { type: 'upscaling', label: 'Upscaling', icon: 'frame', color: '#f59e0b', category: 'ai' },
  { type: 'pass_resize', label: 'Downscale (pass)', icon: 'minimize', color: '#64748b', category: 'ai' },
  { type: 'restoration', label: 'Restoration', icon: 'magicwand', color: '#ef4444', category: 'ai' },
  { type: 'scene_detect', label: 'Scene Detection', icon: 'eye', color: '#14b8a6', category: 'ai' },
  { type: 'sharpening', label: 'CAS Sharpening', icon: 'sparkle', color: '#f97316', category: 'effects' },
  { type: 'line_darken', label: 'Line Darken', icon: 'pen', color: '#78716c', category: 'effects' },
  { type: 'temporal_fix', label: 'Temporal Fix', icon: 'clock', color: '#0ea5e9', category: 'effects' },
  { type: 'color_fix', label: 'Color Fix', icon: 'colorFilter', color: '#ec4899', category: 'effects' },
  { type: 'chroma_key', label: 'Chroma Key', icon: 'layers', color: '#06b6d4', category: 'effects' },
];

const CATEGORY_BY_NAME: Record<string, TavroEffectCategory> = {
  motion: 'Motion',
  scale: 'Scale',
  enhance: 'Enhance',
  effects: 'Effects',
};

/** A manifest's free-text category as a studio category; anything unknown is "Plugins". */
export function manifestCategoryToStudioCategory(category: string | null | undefined): TavroEffectCategory {
  const key = (category ?? '').trim().toLowerCase();
  return Object.hasOwn(CATEGORY_BY_NAME, key) ? CATEGORY_BY_NAME[key]! : 'Plugins';
}

export function pluginInfosToStudioDefinitions(plugins: readonly PluginInfo[]): TavroEffectDefinition[] {
  return plugins.map(({ manifest }) => {
    const definition: TavroEffectDefinition = {
      category: manifestCategoryToStudioCategory(manifest.category || 'Plugins'),
      type: 'custom',
      pluginId: manifest.id,
      engines: [{ key: manifest.id, label: manifest.name ?? manifest.id, models: [manifest.id], defaultModel: manifest.id }],
    };
    if (manifest.description !== undefined) definition.description = manifest.description;
    return definition;
  });
}

export function mergeStudioEffectCatalog(plugins: readonly PluginInfo[]): TavroEffectDefinition[] {
  return [...BUILTIN_TAVRO_EFFECT_DEFINITIONS, ...pluginInfosToStudioDefinitions(plugins)];
}

export function studioCategoriesForCatalog(catalog: readonly TavroEffectDefinition[]): TavroEffectCategory[] {
  return STUDIO_CATEGORY_ORDER.filter((category) => catalog.some((definition) => definition.category === category));
}

export function pluginInfosToNodePaletteItems(plugins: readonly PluginInfo[]): NodePaletteItem[] {
  return plugins.map(({ manifest }) => ({
    type: 'custom',
    label: manifest.name ?? manifest.id,
    icon: 'puzzle',
    color: 'var(--accent-solid-strong)',
    category: 'custom',
    pluginId: manifest.id,
  }));
}

export interface StudioEffectRef {
  type: string;
  engine: string;
  model?: string;
  config?: { pluginId?: string } & Record<string, unknown>;
}

/** A custom effect's plug-in definition, or the built-in definition of any other type. */
export function findEffectDefinitionInCatalog(
  catalog: readonly TavroEffectDefinition[],
  effect: StudioEffectRef,
): TavroEffectDefinition | undefined {
  if (effect.type === 'custom') {
    const pluginId = [effect.config?.pluginId, effect.model, effect.engine].find((value) => typeof value === 'string' && value !== '');
    return catalog.find((definition) => definition.pluginId !== undefined && definition.pluginId === pluginId);
  }
  return catalog.find((definition) => definition.type === effect.type && definition.pluginId === undefined);
}

export function findEngineInDefinition(
  definition: TavroEffectDefinition | null | undefined,
  engineKey: string,
): TavroEffectEngine | undefined {
  return definition?.engines.find((engine) => engine.key === engineKey);
}
