/** Default settings of each effect type and the fields the inspector shows for them. */

import type { ClipEffect } from '../../editor/engine/types';
import {
  CHROMA_KEY_PRESET_OPTIONS,
  DESCALE_KERNEL_OPTIONS,
  HDR_AI_MODEL_OPTIONS,
  HDR_METHOD_OPTIONS,
  HDR_PEAK_NITS_OPTIONS,
  QTGMC_OUTPUT_FPS_OPTIONS,
  QTGMC_PRESET_OPTIONS,
  SCENE_DETECT_MODEL_OPTIONS,
  type OptionMeta,
} from '../processing/effects/effectControlSchema';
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
  sharpening: [num('sharpness', 'Sharpness', 0.5, 0, 1, 0.05)],
  line_darken: [
    num('lineDarkenStrength', 'Strength', 48, 0, 255, 1),
    num('lineDarkenCap', 'Cap', 191, 0, 255, 1),
    num('lineDarkenThinning', 'Thinning', 0, 0, 255, 1),
  ],
  temporal_fix: [num('temporalStrength', 'Strength', 400, 0, 1000, 10), num('temporalRadius', 'Radius', 6, 1, 10, 1)],
  qtgmc: [
    select('qtgmcPreset', 'Preset', 'medium', opts(QTGMC_PRESET_OPTIONS)),
    bool('qtgmcTff', 'Top Field First', true),
    select('qtgmcOutputFps', 'Output FPS', 'same', opts(QTGMC_OUTPUT_FPS_OPTIONS)),
  ],
  hdr_convert: [
    select('hdrMethod', 'Method', 'technical', opts(HDR_METHOD_OPTIONS)),
    select('targetPeakNits', 'Target Peak Nits', '1000', opts(HDR_PEAK_NITS_OPTIONS)),
    num('exposure', 'Exposure', 0.12, -2, 2, 0.05),
    num('contrast', 'Contrast', 1.18, 0.5, 2.0, 0.05),
    num('saturation', 'Saturation', 1.2, 0.0, 2.0, 0.05),
    num('highlightCompression', 'Highlight Compression', 0.18, 0, 1, 0.05),
    num('shadowLift', 'Shadow Lift', 0.04, 0, 0.5, 0.01),
    num('midtoneGamma', 'Midtone Gamma', 0.95, 0.6, 1.6, 0.05),
    num('warmth', 'Warmth', 0.0, -0.3, 0.3, 0.01),
    bool('preserveSkin', 'Preserve Skin Tones', true),
    select('aiModel', 'AI Model', 'fmnet', opts(HDR_AI_MODEL_OPTIONS)),
    num('aiStrength', 'AI Strength', 0.2, 0, 1, 0.05),
    num('aiDetailBoost', 'AI Detail Boost', 0.1, 0, 1, 0.05),
  ],
  warp_sharpen: [
    num('warpThresh', 'Threshold', 128, 0, 255, 1),
    num('warpBlur', 'Blur', 2, 0, 10, 1),
    num('warpDepth', 'Depth', 16, 1, 128, 1),
  ],
  descale: [num('descaleHeight', 'Target Height', 720, 100, 4320, 10), select('descaleKernel', 'Kernel', 'bicubic', opts(DESCALE_KERNEL_OPTIONS))],
  color_fix: [num('waveletLevels', 'Wavelet Levels', 5, 1, 10, 1), num('colorStrength', 'Color Strength', 0.5, 0, 1, 0.05)],
  chroma_key: [
    select('keyColor', 'Key Color', '#00FF00', opts(CHROMA_KEY_PRESET_OPTIONS)),
    num('tolerance', 'Tolerance', 0.45, 0, 1, 0.05),
    num('softness', 'Softness', 0.25, 0, 1, 0.05),
    bool('spillSuppression', 'Spill Suppression', false),
  ],
  scene_detect: [
    select('sceneModel', 'Scene Model', '', opts(SCENE_DETECT_MODEL_OPTIONS)),
    num('sceneThreshold', 'Threshold', 0.5, 0, 1, 0.05),
  ],
};

export function getConfigFields(type: string): readonly ConfigField[] {
  return Object.hasOwn(CONFIGS, type) ? CONFIGS[type]! : [];
}

export function getDefaultConfig(type: string): Record<string, ConfigValue> {
  return Object.fromEntries(getConfigFields(type).map((field) => [field.key, field.default]));
}

let effectCounter = 0;
const newEffectId = () => {
  effectCounter += 1;
  return `effect-${Date.now()}-${effectCounter}`;
};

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
