/** File names of the older built-in model set, and names that mean the same file. */

const LEGACY_BUNDLED_MODEL_FILENAMES_BY_ENGINE: Readonly<Record<string, readonly string[]>> = {
  esrgan: ['2x-AnimeSharpV3-fp16.onnx', 'animevideov3_fp16.onnx', 'animevideov3.onnx'],
  cugan: [
    'cugan_pro-2x.onnx',
    'cugan_pro-3x.onnx',
    'pro-conservative-up2x.onnx',
    'pro-conservative-up3x.onnx',
    'pro-denoise3x-up2x.onnx',
    'pro-denoise3x-up3x.onnx',
    'pro-no-denoise3x-up2x.onnx',
    'pro-no-denoise3x-up3x.onnx',
    'up2x-latest-conservative.onnx',
    'up2x-latest-denoise1x.onnx',
    'up2x-latest-denoise2x.onnx',
    'up2x-latest-denoise3x.onnx',
    'up2x-latest-no-denoise.onnx',
    'up3x-latest-conservative.onnx',
    'up3x-latest-denoise3x.onnx',
    'up3x-latest-no-denoise.onnx',
    'up4x-latest-conservative.onnx',
    'up4x-latest-denoise3x.onnx',
    'up4x-latest-no-denoise.onnx',
  ],
  scunet: ['Rided_H264_SCUNet_FP16.onnx', 'Rided_H264_SCUNet.onnx'],
  rife: [
    'rife_v4.0.onnx',
    'rife_v4.2.onnx',
    'rife_v4.3.onnx',
    'rife_v4.4.onnx',
    'rife_v4.5.onnx',
    'rife_v4.6.onnx',
    'rife_v4.7.onnx',
    'rife_v4.8.onnx',
    'rife_v4.9.onnx',
    'rife_v4.10.onnx',
  ],
  shufflecugan: ['dravik_shufflecugan_fp16.onnx', 'dravik_shufflecugan.onnx'],
};

const EQUIVALENT_FILENAME_GROUPS_BY_ENGINE: Readonly<Record<string, readonly (readonly string[])[]>> = {
  esrgan: [['realesr-animevideov3.onnx', 'animevideov3.onnx']],
};

const key = (text: string) => text.trim().toLowerCase();

export function getKnownBundledFilenamesForEngine(engine: string): Set<string> {
  const names = LEGACY_BUNDLED_MODEL_FILENAMES_BY_ENGINE[key(engine)] ?? [];
  return new Set(names.map(key));
}

export function filenamesMatchForEngine(engine: string, a: string, b: string): boolean {
  if (key(a) === key(b)) return true;
  const groups = EQUIVALENT_FILENAME_GROUPS_BY_ENGINE[key(engine)] ?? [];
  return groups.some((group) => group.includes(key(a)) && group.includes(key(b)));
}
