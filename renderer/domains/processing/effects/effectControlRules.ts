/** The effect controls' presets and the readings of their number fields. */

import { EFFECT_SLIDER_META } from './effectControlSchema';

export type LineDarkenPreset = 'custom' | 'fastlinedarken' | 'linethinner';

export const LINE_DARKEN_PRESET_OPTIONS: readonly { value: LineDarkenPreset; label: string }[] = [
  { value: 'custom', label: 'Custom' },
  { value: 'fastlinedarken', label: 'FastLineDarken' },
  { value: 'linethinner', label: 'LineThinner' },
];

const PRESET_VALUES: Record<Exclude<LineDarkenPreset, 'custom'>, { lineDarkenStrength: number; lineDarkenCap: number; lineDarkenThinning: number }> = {
  fastlinedarken: { lineDarkenStrength: 64, lineDarkenCap: 191, lineDarkenThinning: 0 },
  linethinner: { lineDarkenStrength: 48, lineDarkenCap: 191, lineDarkenThinning: 160 },
};

/** The preset whose values the three fields hold, else custom. */
export function lineDarkenPresetOf(strength: number, cap: number, thinning: number): LineDarkenPreset {
  for (const [preset, values] of Object.entries(PRESET_VALUES) as [Exclude<LineDarkenPreset, 'custom'>, (typeof PRESET_VALUES)['fastlinedarken']][]) {
    if (values.lineDarkenStrength === strength && values.lineDarkenCap === cap && values.lineDarkenThinning === thinning) return preset;
  }
  return 'custom';
}

/** The three values a preset sets; custom sets nothing. */
export function lineDarkenPresetValues(preset: LineDarkenPreset) {
  return preset === 'custom' ? null : { ...PRESET_VALUES[preset] };
}

const wholeOr = (text: string, fallback: number) => {
  const value = parseInt(text, 10);
  return Number.isNaN(value) || value === 0 ? fallback : value;
};

/** Target height: the whole-number reading, 144 when that is not a number or 0. */
export const readDescaleHeight = (text: string) => wholeOr(text, EFFECT_SLIDER_META.descaleHeight.min);

/** B and C: the decimal reading, 0.3333 when that is not a number or 0. */
export function readDescaleCoefficient(text: string): number {
  const value = parseFloat(text);
  return Number.isNaN(value) || value === 0 ? 0.3333 : value;
}

/** Taps: the whole-number reading, 3 when that is not a number or 0. */
export const readDescaleTaps = (text: string) => wholeOr(text, 3);
