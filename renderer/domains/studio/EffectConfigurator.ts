/**
 * Default settings of each effect type and the fields the inspector shows for them; the built-in
 * effects' fields are the effect catalog's studio column.
 */

import { newId } from './engine/ids';
import type { ClipEffect } from './engine/types';
import { EFFECT_CATALOG, effectFieldsWithDefault, columnDefault, type EffectCatalogField } from '../../shared/effectCatalog';
import { effectOptionList, SCENE_DETECT_MODEL_OPTIONS, type OptionMeta } from '../processing/effects/effectControlSchema';
import type { PluginManifest } from '../processing/taskForm/sources/plugins';

export type ConfigValue = number | string | boolean;

export interface ConfigField {
  key: string;
  label: string;
  type: 'number' | 'select' | 'boolean';
  default: ConfigValue;
  options?: { value: ConfigValue; label: string }[];
  min?: number;
  max?: number;
  step?: number;
}

const num = (key: string, label: string, value: number, min: number, max: number, step: number): ConfigField => ({
  key,
  label,
  type: 'number',
  default: value,
  min,
  max,
  step,
});
const bool = (key: string, label: string, value: boolean): ConfigField => ({ key, label, type: 'boolean', default: value });
const select = (key: string, label: string, value: ConfigValue, options: readonly { value: ConfigValue; label: string }[]): ConfigField => ({
  key,
  label,
  type: 'select',
  default: value,
  options: options.map((option) => ({ ...option })),
});
const opts = (list: readonly OptionMeta[]) => list.map(({ value, label }) => ({ value, label }));
const plain = (values: readonly string[]) => values.map((value) => ({ value, label: value }));

/** An effect setting from the catalog's studio column: a select with options, a switch for flags, else a number. */
function studioField(entry: EffectCatalogField): ConfigField {
  const value = columnDefault(entry, 'studio');
  if (entry.options) return select(entry.queueKey, entry.label, value, opts(effectOptionList(entry.options)));
  if (entry.type === 'boolean') return bool(entry.queueKey, entry.label, value as boolean);
  const range = entry.range!;
  return num(entry.queueKey, entry.label, value as number, range.min, range.max, range.step);
}

export const CONFIGS: Readonly<Record<string, readonly ConfigField[]>> = {
  interpolation: [
    select('multiplier', 'Frame Multiplier', 2, [
      { value: 2, label: '2x' },
      { value: 4, label: '4x' },
      { value: 8, label: '8x' },
    ]),
    bool('sceneDetection', 'Scene Detection', true),
    bool('mlSceneDetection', 'ML Scene Detection', false),
    select('sceneModel', 'Scene Model', '', opts(SCENE_DETECT_MODEL_OPTIONS)),
  ],
  upscaling: [select('scale', 'Scale Factor', '2x', plain(['2x', '3x', '4x'])), bool('tiling', 'Tiling', false)],
  restoration: [num('strength', 'Strength', 25, 0, 100, 5)],
  ...Object.fromEntries(EFFECT_CATALOG.effects.map((entry) => [entry.type, effectFieldsWithDefault(entry.type, 'studio').map(studioField)])),
};

export function getConfigFields(type: string): readonly ConfigField[] {
  return Object.hasOwn(CONFIGS, type) ? CONFIGS[type]! : [];
}

export function getDefaultConfig(type: string): Record<string, ConfigValue> {
  return Object.fromEntries(getConfigFields(type).map((field) => [field.key, field.default]));
}

const newEffectId = () => newId('effect');

export function createEffect(type: string, engine: string, model: string): ClipEffect {
  return {
    id: newEffectId(),
    type,
    engine,
    model: model.trim() !== '' ? model : engine,
    config: getDefaultConfig(type),
    enabled: true,
  };
}

export function createPluginClipEffect(manifest: PluginManifest): ClipEffect {
  const config: Record<string, unknown> = { pluginId: manifest.id, pluginName: manifest.name, pluginKind: manifest.kind };
  for (const parameter of manifest.parameters ?? []) {
    if (parameter.default !== undefined) config[parameter.id] = parameter.default;
  }
  return { id: newEffectId(), type: 'custom', engine: 'custom', model: manifest.id, config, enabled: true };
}
