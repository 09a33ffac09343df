/**
 * The values behind the built-in effects' controls, with the values a new
 * dialog starts from: every schema field of the effects a queue item can run,
 * and the ML scene model.
 */

import { effectQueueKeys, getEffectQueueDefaults, ITEM_EFFECT_TYPES } from './effectParamSchema';

export interface EffectValues {
  sharpness: number;
  lineDarkenStrength: number;
  lineDarkenCap: number;
  lineDarkenThinning: number;
  temporalStrength: number;
  temporalRadius: number;
  waveletLevels: number;
  colorStrength: number;
  referencePath: string;
  keyer: string;
  keyColor: string;
  tolerance: number;
  softness: number;
  spillSuppression: boolean;
  sceneModel: string;
  sceneThreshold: number;
  qtgmcPreset: string;
  qtgmcTff: boolean;
  qtgmcOutputFps: 'same' | 'double';
  warpThresh: number;
  warpBlurType: number;
  warpBlur: number;
  warpDepth: number;
  warpChroma: number;
  descaleHeight: number;
  descaleKernel: string;
  descaleB: number;
  descaleC: number;
  descaleTaps: number;
}

/** Shared by the ML scene cut and interpolation; not a parameter of one effect. */
const SCENE_MODEL_DEFAULT = { sceneModel: '' };

export const DEFAULT_EFFECT_VALUES = {
  ...SCENE_MODEL_DEFAULT,
  ...Object.fromEntries(ITEM_EFFECT_TYPES.flatMap((type) => Object.entries(getEffectQueueDefaults(type)))),
} as EffectValues;

/** The fields each effect type saves into its item: its schema fields, and the scene model for the scene cut. */
export const EFFECT_SAVED_FIELDS: Readonly<Record<string, readonly (keyof EffectValues)[]>> = Object.fromEntries(
  ITEM_EFFECT_TYPES.map((type) => {
    const keys = effectQueueKeys([type]) as (keyof EffectValues)[];
    return [type, type === 'scene_detect' ? ['sceneModel', ...keys] : keys];
  }),
);

/**
 * The effect fields a processing profile keeps: the dialog's effect values
 * except the QTGMC fields, the scene model (its own advanced field) and the
 * colour-fix reference file, which belongs to one source.
 */
export const PROFILE_EFFECT_FIELDS: readonly (keyof EffectValues)[] = (Object.keys(DEFAULT_EFFECT_VALUES) as (keyof EffectValues)[]).filter(
  (key) => !key.startsWith('qtgmc') && key !== 'sceneModel' && key !== 'referencePath',
);
