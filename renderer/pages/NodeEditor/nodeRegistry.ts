/** What each node type shows: its title, colour and settings. */

import { BUILTIN_NODE_PROCESSING_PALETTE, type NodePaletteItem } from '../../domains/processing/effects/pipelineEffectCatalog';
import { SCENE_DETECT_MODEL_OPTIONS } from '../../domains/processing/effects/effectControlSchema';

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

const percent = (key: string, label: string, value: number, step = 5): NodeSetting => ({ key, label, kind: 'percent', default: value, min: 0, max: 100, step });
const num = (key: string, label: string, value: number, min: number, max: number, step: number): NodeSetting => ({ key, label, kind: 'number', default: value, min, max, step });
const slider = (key: string, label: string, value: number, min: number, max: number, step: number, when?: NodeSetting['when']): NodeSetting => ({
  key,
  label,
  kind: 'slider',
  default: value,
  min,
  max,
  step,
  ...(when ? { when } : {}),
});
const aiOnly = (config: Record<string, unknown>) => (config.hdrMethod ?? 'technical') === 'ai';

export const NODE_TYPE_REGISTRY: Readonly<Record<string, NodeTypeInfo>> = {
  input: { title: 'Input Video', settings: [] },
  output: { title: 'Output', settings: [] },
  interpolation: { title: 'Frame Interpolation', settings: [] },
  upscaling: { title: 'Video Upscaling', settings: [] },
  restoration: { title: 'Video Restoration', settings: [] },
  pass_resize: { title: 'Downscale (pass)', settings: [] },
  scene_detect: {
    title: 'Scene Detection',
    settings: [
      {
        key: 'sceneModel',
        label: 'Scene Model',
        kind: 'select',
        default: '',
        options: SCENE_DETECT_MODEL_OPTIONS.map(({ value, label }) => ({ value, label })),
        alsoWrites: (value) => ({ mlSceneDetection: value !== '' }),
      },
      { key: 'sceneThreshold', label: 'Threshold', kind: 'percent', default: 0.5, min: 1, max: 100, step: 1, aliases: ['threshold'] },
    ],
  },
  sharpening: { title: 'CAS Sharpening', settings: [percent('sharpness', 'Sharpness', 0.5)] },
  line_darken: {
    title: 'Line Darken',
    settings: [num('line_darken_strength', 'Strength', 48, 0, 255, 1), num('line_darken_cap', 'Luma Cap', 191, 0, 255, 1), num('line_darken_thinning', 'Thinning', 0, 0, 255, 1)],
  },
  temporal_fix: { title: 'Temporal Fix', settings: [num('temporal_strength', 'Strength', 400, 0, 1000, 10), num('temporal_radius', 'Radius (frames)', 6, 1, 10, 1)] },
  color_fix: { title: 'Wavelet Color Fix', settings: [num('wavelet_levels', 'Wavelet Levels', 5, 1, 10, 1), percent('color_strength', 'Color Strength', 0.5, 1)] },
  chroma_key: {
    title: 'Chroma Key',
    settings: [
      {
        key: 'key_color',
        label: 'Key Color',
        kind: 'select',
        default: '#00FF00',
        options: [
          { value: '#00FF00', label: 'Green Screen' },
          { value: '#0000FF', label: 'Blue Screen' },
          { value: '#FF00FF', label: 'Magenta' },
        ],
        alsoWrites: () => ({ keyer: 'classic' }),
      },
      { ...percent('tolerance', 'Tolerance', 0.45, 1), alsoWrites: () => ({ keyer: 'classic' }) },
      { ...percent('softness', 'Softness', 0.25, 1), alsoWrites: () => ({ keyer: 'classic' }) },
      { key: 'spill_suppression', label: 'Spill Suppression', kind: 'switch', default: false, alsoWrites: () => ({ keyer: 'classic' }) },
    ],
  },
  hdr_convert: {
    title: 'HDR Convert',
    settings: [
      {
        key: 'hdrMethod',
        label: 'Method',
        kind: 'select',
        default: 'technical',
        options: [
          { value: 'technical', label: 'Technical (PQ Mapping)' },
          { value: 'ai', label: 'AI Assisted (FMNet + Technical)' },
        ],
      },
      { key: 'targetPeakNits', label: 'Target Peak Nits', kind: 'select', default: 1000, options: ['600', '1000', '2000', '4000'].map((value) => ({ value, label: value })) },
      slider('exposure', 'Exposure', 0.12, -2, 2, 0.05),
      slider('contrast', 'Contrast', 1.18, 0.5, 2, 0.05),
      slider('saturation', 'Saturation', 1.2, 0, 2, 0.05),
      slider('highlightCompression', 'Highlights', 0.18, 0, 1, 0.05),
      slider('shadowLift', 'Shadows', 0.04, 0, 0.5, 0.01),
      slider('midtoneGamma', 'Midtone Gamma', 0.95, 0.6, 1.6, 0.05),
      slider('warmth', 'Warmth', 0, -0.3, 0.3, 0.01),
      { key: 'preserveSkin', label: 'Preserve Skin Tones', kind: 'switch', default: true },
      { key: 'aiModel', label: 'AI Model', kind: 'select', default: 'fmnet', options: [{ value: 'fmnet', label: 'fmnet' }], when: aiOnly },
      slider('aiStrength', 'AI Strength', 0.2, 0, 1, 0.05, aiOnly),
      slider('aiDetailBoost', 'AI Detail', 0.1, 0, 1, 0.05, aiOnly),
    ],
  },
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
