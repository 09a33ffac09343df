/** Ranges and option lists of the effect controls. */

export interface SliderMeta {
  min: number;
  max: number;
  step: number;
}

export interface OptionMeta {
  value: string;
  label: string;
}

export const EFFECT_SLIDER_META = {
  sharpness: { min: 0, max: 1, step: 0.05 },
  lineDarkenStrength: { min: 0, max: 255, step: 1 },
  lineDarkenCap: { min: 0, max: 255, step: 1 },
  lineDarkenThinning: { min: 0, max: 255, step: 1 },
  temporalStrength: { min: 0, max: 1000, step: 10 },
  temporalRadius: { min: 1, max: 10, step: 1 },
  warpDepth: { min: 1, max: 128, step: 1 },
  warpThresh: { min: 1, max: 255, step: 1 },
  warpBlur: { min: 0, max: 10, step: 1 },
  descaleHeight: { min: 144, max: 4320, step: 2 },
  descaleB: { min: 0, max: 1, step: 0.01 },
  descaleC: { min: 0, max: 1, step: 0.01 },
  descaleTaps: { min: 1, max: 10, step: 1 },
  chromaTolerance: { min: 0, max: 100, step: 1 },
  chromaSoftness: { min: 0, max: 100, step: 1 },
  colorStrength: { min: 0, max: 100, step: 1 },
  waveletLevels: { min: 1, max: 10, step: 1 },
  sceneThresholdPercent: { min: 1, max: 100, step: 1 },
} as const satisfies Record<string, SliderMeta>;

export const QTGMC_PRESET_OPTIONS: readonly OptionMeta[] = [
  { value: 'ultrafast', label: 'Ultra Fast' },
  { value: 'superfast', label: 'Super Fast' },
  { value: 'veryfast', label: 'Very Fast' },
  { value: 'faster', label: 'Faster' },
  { value: 'fast', label: 'Fast' },
  { value: 'medium', label: 'Medium' },
  { value: 'slow', label: 'Slow' },
  { value: 'slower', label: 'Slower' },
  { value: 'veryslow', label: 'Very Slow' },
  { value: 'placebo', label: 'Placebo' },
];

export const QTGMC_FIELD_ORDER_OPTIONS: readonly OptionMeta[] = [
  { value: 'tff', label: 'Top Field First' },
  { value: 'bff', label: 'Bottom Field First' },
];

export const QTGMC_OUTPUT_FPS_OPTIONS: readonly OptionMeta[] = [
  { value: 'same', label: 'Same FPS' },
  { value: 'double', label: 'Double FPS' },
];

/** Stored on items as the numbers 0 or 1. */
export const WARP_BLUR_TYPE_OPTIONS: readonly OptionMeta[] = [
  { value: '0', label: 'Damp (Soft)' },
  { value: '1', label: 'Average (Default)' },
];

/** Stored on items as the numbers 0 or 1. */
export const WARP_CHROMA_OPTIONS: readonly OptionMeta[] = [
  { value: '0', label: 'Luma Only' },
  { value: '1', label: 'Luma + Chroma' },
];

export const DESCALE_KERNEL_OPTIONS: readonly OptionMeta[] = [
  { value: 'bilinear', label: 'Bilinear' },
  { value: 'bicubic', label: 'Bicubic' },
  { value: 'lanczos', label: 'Lanczos' },
  { value: 'spline16', label: 'Spline16' },
  { value: 'spline36', label: 'Spline36' },
  { value: 'spline64', label: 'Spline64' },
];

export const CHROMA_KEY_PRESET_OPTIONS: readonly OptionMeta[] = [
  { value: '#00FF00', label: 'Green Screen' },
  { value: '#0000FF', label: 'Blue Screen' },
  { value: '#FF00FF', label: 'Magenta' },
];

export const SCENE_DETECT_MODEL_OPTIONS: readonly OptionMeta[] = [
  { value: '', label: 'Default (SCDetect)' },
  { value: 'autoshot', label: 'AutoShot' },
  { value: 'transnetv2', label: 'TransNet V2' },
  { value: 'efficientformerv2', label: 'EfficientFormer V2' },
  { value: 'efficientnetv2', label: 'EfficientNet V2' },
  { value: 'davit', label: 'DaViT' },
  { value: 'swinv2', label: 'SwinV2' },
];

export const HDR_METHOD_OPTIONS: readonly OptionMeta[] = [
  { value: 'technical', label: 'Technical (PQ Mapping)' },
  { value: 'ai', label: 'AI Assisted (FMNet + Technical)' },
];

export const HDR_AI_MODEL_OPTIONS: readonly OptionMeta[] = [{ value: 'fmnet', label: 'FMNet (SDR/HDR relighting)' }];

export const HDR_PEAK_NITS_OPTIONS: readonly OptionMeta[] = [
  { value: '600', label: '600 nits' },
  { value: '1000', label: '1000 nits' },
  { value: '2000', label: '2000 nits' },
  { value: '4000', label: '4000 nits' },
];

/** The option lists by the names the effect catalog gives them. */
export const EFFECT_OPTION_LISTS: Readonly<Record<string, readonly OptionMeta[]>> = {
  QTGMC_PRESET_OPTIONS,
  QTGMC_FIELD_ORDER_OPTIONS,
  QTGMC_OUTPUT_FPS_OPTIONS,
  WARP_BLUR_TYPE_OPTIONS,
  WARP_CHROMA_OPTIONS,
  DESCALE_KERNEL_OPTIONS,
  CHROMA_KEY_PRESET_OPTIONS,
  SCENE_DETECT_MODEL_OPTIONS,
  HDR_METHOD_OPTIONS,
  HDR_AI_MODEL_OPTIONS,
  HDR_PEAK_NITS_OPTIONS,
};

/** The named option list of the catalog; a name that is not listed is a fault in the catalog. */
export function effectOptionList(name: string): readonly OptionMeta[] {
  const list = EFFECT_OPTION_LISTS[name];
  if (!list) throw new Error(`Unknown effect option list '${name}'`);
  return list;
}
