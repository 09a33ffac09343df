import { describe, expect, it } from 'vitest';
import { algorithmToken, buildDefaultOutputFileName, ensureFileExtension, sanitizeOutputFileNameInput, scaleToken } from './outputNaming';

describe('buildDefaultOutputFileName', () => {
  const input = 'C:\\videos\\clip.final.mp4';
  it.each<[string, Parameters<typeof buildDefaultOutputFileName>[0], string]>([
    ['interpolation', { inputVideo: input, type: 'interpolation', engine: 'cain-trt', interpolationMultiplier: 4 }, 'clip.final_cain_4x'],
    ['interpolation without multiplier', { inputVideo: input, type: 'interpolation', engine: 'rife' }, 'clip.final_rife_2x'],
    ['interpolation with multiplier 0', { inputVideo: input, type: 'interpolation', interpolationMultiplier: 0 }, 'clip.final_interpolation_2x'],
    ['upscaling', { inputVideo: input, type: 'upscaling', engine: 'esrgan', scale: '2x' }, 'clip.final_esrgan_2x'],
    ['upscaling without scale', { inputVideo: input, type: 'upscaling', engine: 'esrgan-ncnn' }, 'clip.final_esrgan_2x'],
    ['upscaling with a scale of letters only', { inputVideo: input, type: 'upscaling', scale: 'big' }, 'clip.final_upscale_2x'],
    ['restoration', { inputVideo: input, type: 'restoration', engine: 'anime-video' }, 'clip.final_anime'],
    ['restoration without engine', { inputVideo: '/v/a.mkv', type: 'restoration' }, 'a_restoration'],
    ['no type', { inputVideo: '/v/a.mkv' }, 'a_output'],
    ['empty input', { inputVideo: '', type: 'restoration', engine: 'dpir' }, 'output_dpir'],
  ])('%s', (_name, args, expected) => {
    expect(buildDefaultOutputFileName(args)).toBe(expected);
  });
});

describe('tokens', () => {
  it.each([
    ['RIFE (TensorRT)', 'rife'],
    ['  GMFSS Union ', 'gmfss'],
    ['---', 'fallback'],
    ['', 'fallback'],
    ['Real_ESRGAN', 'realesrgan'],
  ])('algorithm token of %j is %s', (engine, expected) => {
    expect(algorithmToken(engine, 'fallback')).toBe(expected);
  });

  it.each<[string | number | undefined, string]>([
    [4, '4x'],
    ['2X', '2x'],
    [' 1.5x ', '1.5x'],
    ['abc', ''],
    [undefined, ''],
  ])('scale token of %j is %j', (value, expected) => {
    expect(scaleToken(value)).toBe(expected);
  });
});

describe('ensureFileExtension', () => {
  it.each<[string, string, string]>([
    ['movie', '.mkv', 'movie.mkv'],
    ['movie', 'mp4', 'movie.mp4'],
    ['movie.mov', '.mp4', 'movie.mov'],
    ['movie', 'frames', 'movie'],
    ['movie', 'Frame Sequence', 'movie'],
    ['my.video', '.mp4', 'my.video'],
    ['  result  ', '.mkv', 'result.mkv'],
    ['   ', '.mp4', ''],
    ['clip.a', '.mp4', 'clip.a.mp4'],
  ])('%j with %j gives %j', (name, container, expected) => {
    expect(ensureFileExtension(name, container)).toBe(expected);
  });
});

describe('sanitizeOutputFileNameInput', () => {
  it.each([
    ['..\\..\\evil', 'evil'],
    ['  ', ''],
    ['/tmp/out/final.mkv', 'final.mkv'],
    [' name ', 'name'],
  ])('%j gives %j', (text, expected) => {
    expect(sanitizeOutputFileNameInput(text)).toBe(expected);
  });
});
