/** What each node type shows: its title, colour and settings (an effect's settings are the effect catalog's node column). */

import { BUILTIN_NODE_PROCESSING_PALETTE, type NodePaletteItem } from '../processing/effects/pipelineEffectCatalog';
import { effectOptionList } from '../processing/effects/effectControlSchema';
import { columnDefault, effectFieldsWithDefault, type EffectCatalogField } from '../../shared/effectCatalog';

export type SettingKind = 'select' | 'number' | 'percent' | 'slider' | 'switch' | 'text';

export interface NodeSetting {
  key: string;
  label: string;
  kind: SettingKind;
  default: unknown;
  options?: { value: string; label: string }[];
  min?: number;
  max?: number;
  step?: number;
  /** Shown only when the config passes. */
  when?: (config: Record<string, unknown>) => boolean;
  /** Further keys written with every change. */
  alsoWrites?: (value: unknown) => Record<string, unknown>;
  /** Older keys read when the key is absent. */
  aliases?: string[];
}

export interface NodeTypeInfo {
  title: string;
  settings: NodeSetting[];
}

const RANGED_KINDS: readonly SettingKind[] = ['number', 'percent', 'slider'];

/** Behaviour of a setting beyond what the catalog states. */
const SETTING_EXTRAS: Readonly<Record<string, Pick<NodeSetting, 'alsoWrites'>>> = {
  sceneModel: { alsoWrites: (value) => ({ mlSceneDetection: value !== '' }) },
};

/** A node setting from the catalog's node column: keyed by the request key, as the effect receives it. */
function nodeSetting(field: EffectCatalogField, siblings: readonly EffectCatalogField[]): NodeSetting {
  const control = field.node!;
  const setting: NodeSetting = { key: field.requestKey, label: control.label ?? field.label, kind: control.kind, default: columnDefault(field, 'node') };
  if (field.options) {
    setting.options = effectOptionList(field.options).map(({ value, label }) => ({ value, label: control.optionLabels === 'values' ? value : label }));
  }
  const range = control.range ?? field.range;
  if (range && RANGED_KINDS.includes(control.kind)) Object.assign(setting, { min: range.min, max: range.max, step: range.step });
  if (control.shownWhen) {
    const { key, equals } = control.shownWhen;
    const gate = siblings.find((sibling) => sibling.requestKey === key);
    const fallback = gate ? gate.defaults.node : undefined;
    setting.when = (config) => (config[key] ?? fallback) === equals;
  }
  if (control.alsoWrites) {
    const written = control.alsoWrites;
    setting.alsoWrites = () => ({ ...written });
  }
  if (field.aliases) setting.aliases = [...field.aliases];
  return { ...setting, ...SETTING_EXTRAS[field.requestKey] };
}

/** The settings of an effect node type, in catalog order. */
function effectNodeSettings(type: string): NodeSetting[] {
  const fields = effectFieldsWithDefault(type, 'node');
  return fields.map((field) => nodeSetting(field, fields));
}

export const NODE_TYPE_REGISTRY: Readonly<Record<string, NodeTypeInfo>> = {
  input: { title: 'Input Video', settings: [] },
  output: { title: 'Output', settings: [] },
  interpolation: { title: 'Frame Interpolation', settings: [] },
  upscaling: { title: 'Video Upscaling', settings: [] },
  restoration: { title: 'Video Restoration', settings: [] },
  pass_resize: { title: 'Downscale (pass)', settings: [] },
  scene_detect: { title: 'Scene Detection', settings: effectNodeSettings('scene_detect') },
  sharpening: { title: 'CAS Sharpening', settings: effectNodeSettings('sharpening') },
  line_darken: { title: 'Line Darken', settings: effectNodeSettings('line_darken') },
  temporal_fix: { title: 'Temporal Fix', settings: effectNodeSettings('temporal_fix') },
  color_fix: { title: 'Wavelet Color Fix', settings: effectNodeSettings('color_fix') },
  chroma_key: { title: 'Chroma Key', settings: effectNodeSettings('chroma_key') },
  hdr_convert: { title: 'HDR Convert', settings: effectNodeSettings('hdr_convert') },
  custom: { title: 'Custom Plugin', settings: [] },
};

export interface PaletteEntry extends Pick<NodePaletteItem, 'label' | 'icon' | 'color' | 'category' | 'pluginId'> {
  type: string;
}

export const BUILTIN_PALETTE: readonly PaletteEntry[] = [
  { type: 'input', label: 'Input Video', icon: 'video', color: '#6366f1', category: 'io' },
  { type: 'output', label: 'Output', icon: 'download', color: '#10b981', category: 'io' },
  ...BUILTIN_NODE_PROCESSING_PALETTE,
  { type: 'hdr_convert', label: 'HDR Convert', icon: 'sun', color: '#f43f5e', category: 'ai' },
];

export const PALETTE_GROUPS: readonly { category: PaletteEntry['category']; title: string }[] = [
  { category: 'io', title: 'I/O' },
  { category: 'ai', title: 'AI Processing' },
  { category: 'effects', title: 'Effects' },
  { category: 'custom', title: 'Plugins' },
];

export function nodeColor(type: string): string {
  return BUILTIN_PALETTE.find((entry) => entry.type === type)?.color ?? 'var(--accent-solid-strong)';
}
