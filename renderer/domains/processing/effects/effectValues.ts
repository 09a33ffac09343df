/** The values behind the built-in effects' controls, with the values a new dialog starts from. */

export interface EffectValues {
  sharpness: number;
  lineDarkenStrength: number;
  lineDarkenCap: number;
  lineDarkenThinning: number;
  temporalStrength: number;
  temporalRadius: number;
  waveletLevels: number;
  colorStrength: number;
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

export const DEFAULT_EFFECT_VALUES: EffectValues = {
  sharpness: 0.5,
  lineDarkenStrength: 48,
  lineDarkenCap: 191,
  lineDarkenThinning: 0,
  temporalStrength: 400,
  temporalRadius: 6,
  waveletLevels: 5,
  colorStrength: 0.5,
  keyer: 'classic',
  keyColor: '#00FF00',
  tolerance: 0.45,
  softness: 0.25,
  spillSuppression: false,
  sceneModel: '',
  sceneThreshold: 0.5,
  qtgmcPreset: 'medium',
  qtgmcTff: true,
  qtgmcOutputFps: 'same',
  warpThresh: 128,
  warpBlurType: 1,
  warpBlur: 2,
  warpDepth: 16,
  warpChroma: 0,
  descaleHeight: 720,
  descaleKernel: 'bicubic',
  descaleB: 0.3333,
  descaleC: 0.3333,
  descaleTaps: 3,
};

/** The fields each effect type saves into its item. */
export const EFFECT_SAVED_FIELDS: Readonly<Record<string, readonly (keyof EffectValues)[]>> = {
  sharpening: ['sharpness'],
  line_darken: ['lineDarkenStrength', 'lineDarkenCap', 'lineDarkenThinning'],
  temporal_fix: ['temporalStrength', 'temporalRadius'],
  color_fix: ['waveletLevels', 'colorStrength'],
  scene_detect: ['sceneModel', 'sceneThreshold'],
  chroma_key: ['keyColor', 'tolerance', 'softness', 'spillSuppression'],
  qtgmc: ['qtgmcPreset', 'qtgmcTff', 'qtgmcOutputFps'],
  warp_sharpen: ['warpThresh', 'warpBlurType', 'warpBlur', 'warpDepth', 'warpChroma'],
  descale: ['descaleHeight', 'descaleKernel', 'descaleB', 'descaleC', 'descaleTaps'],
};
