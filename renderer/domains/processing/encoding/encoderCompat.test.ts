import { describe, expect, it } from 'vitest';
import {
  buildFfmpegParams,
  encoderSettingsFromLegacy,
  getCompatibilityWarnings,
  getDefaultEncoderSettings,
  legacyContainerDotFromEncoderSettings,
  normalizeCloudEncoding,
  normalizeDedupMode,
  shouldSdrExpandToHdr10,
} from './encoderCompat';
import type { EncoderSettings } from './encoderSettings';

const settings = (patch: Partial<EncoderSettings>): EncoderSettings => ({
  codec: 'x264',
  container: 'mp4',
  audioMode: 'copy',
  ...patch,
});

const X265_HDR =
  'hdr10=1:hdr10_opt=1:repeat-headers=1:master-display=G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)L(10000000,50)';
const HDR_TAGS = '-color_primaries bt2020 -color_trc smpte2084 -colorspace bt2020nc';

describe('buildFfmpegParams', () => {
  it.each<[string, EncoderSettings, string]>([
    ['defaults', getDefaultEncoderSettings(), '-c:v libx264 -preset medium -crf 18 -pix_fmt yuv420p'],
    [
      'x265 with HDR10 and no MaxFALL',
      settings({ codec: 'x265', preset: 'slow', crf: 20, hdrMastering: { mode: 'hdr10', maxCll: 1000 } }),
      `-c:v libx265 -preset slow -crf 20 -pix_fmt yuv420p10le ${HDR_TAGS} -x265-params ${X265_HDR}:max-cll=1000,400`,
    ],
    [
      'MaxCLL below 400 caps MaxFALL',
      settings({ codec: 'x265', hdrMastering: { mode: 'hdr10', maxCll: 300 } }),
      `-c:v libx265 -pix_fmt yuv420p10le ${HDR_TAGS} -x265-params ${X265_HDR}:max-cll=300,300`,
    ],
    ['av1', settings({ codec: 'av1', crf: 28 }), '-c:v libaom-av1 -crf 28 -cpu-used 4 -pix_fmt yuv420p'],
    ['vp9', settings({ codec: 'vp9', crf: 30, preset: 'slow' }), '-c:v libvpx-vp9 -crf 30 -b:v 0 -pix_fmt yuv420p'],
    ['prores profile 4', settings({ codec: 'prores', proresProfile: 4 }), '-c:v prores_ks -profile:v 4 -pix_fmt yuva444p10le'],
    ['prores without profile', settings({ codec: 'prores' }), '-c:v prores_ks -profile:v 3 -pix_fmt yuv422p10le'],
    ['ffv1', settings({ codec: 'ffv1', crf: 10 }), '-c:v ffv1 -level 3 -slicecrc 1 -pix_fmt yuv420p'],
    ['lossless', settings({ codec: 'lossless' }), '-c:v libx264 -preset ultrafast -qp 0 -pix_fmt yuv420p'],
    ['raw override', settings({ rawOverride: '-c:v h264_nvenc' }), '-c:v h264_nvenc'],
    ['empty raw override', settings({ rawOverride: '', crf: 18 }), '-c:v libx264 -crf 18 -pix_fmt yuv420p'],
    [
      'x264 HDR10 gets tags but no x265 parameters',
      settings({ crf: 18, pixelFormat: 'yuv420p10le', hdrMastering: { mode: 'hdr10' } }),
      `-c:v libx264 -crf 18 -pix_fmt yuv420p10le ${HDR_TAGS}`,
    ],
    ['prores HDR10 carries no colour tags', settings({ codec: 'prores', proresProfile: 2, hdrMastering: { mode: 'hdr10' } }), '-c:v prores_ks -profile:v 2 -pix_fmt yuv422p10le'],
  ])('%s', (_name, input, expected) => {
    expect(buildFfmpegParams(input)).toBe(expected);
  });
});

describe('getCompatibilityWarnings', () => {
  it.each<[string, EncoderSettings, string[]]>([
    ['vp9 in mp4', settings({ codec: 'vp9' }), ['VP9 is not compatible with .mp4. Valid containers: .webm, .mkv']],
    ['gif with any codec', settings({ codec: 'prores', container: 'gif' }), [
      'ProRes is best supported in .mov containers. Other containers may have compatibility issues.',
    ]],
    ['frames with vp9', settings({ codec: 'vp9', container: 'frames' }), []],
    ['audio copy in webm', settings({ codec: 'vp9', container: 'webm' }), [
      'Audio copy may fail in WebM if the source audio codec is not Opus or Vorbis.',
    ]],
    ['transcoded audio in webm', settings({ codec: 'vp9', container: 'webm', audioMode: 'transcode' }), []],
    ['discarded audio in webm', settings({ codec: 'vp9', container: 'webm', audioMode: 'discard' }), []],
    ['HDR10 on x264 with expansion, in avi', settings({ container: 'avi', hdrMastering: { mode: 'hdr10', sdrExpand: true } }), [
      'HDR10 mastering is intended for HEVC or AV1; H.264 has limited HDR support.',
      'SDR→HDR expansion (10-bit PQ) works best with H.265 or AV1 encode settings.',
    ]],
    ['HDR10 on vp9', settings({ codec: 'vp9', container: 'mkv', hdrMastering: { mode: 'hdr10' } }), [
      'HDR10 with VP9 is possible but metadata support varies; HEVC is recommended for mastering.',
    ]],
    ['HDR10 expansion on x265', settings({ codec: 'x265', hdrMastering: { mode: 'hdr10', sdrExpand: true } }), []],
    ['x265 in avi', settings({ codec: 'x265', container: 'avi' }), [
      'H.265 (x265) is not compatible with .avi. Valid containers: .mp4, .mkv, .mov',
    ]],
  ])('%s', (_name, input, expected) => {
    expect(getCompatibilityWarnings(input)).toEqual(expected);
  });
});

describe('encoderSettingsFromLegacy', () => {
  it('reads ProRes fields with profile and pixel format', () => {
    expect(encoderSettingsFromLegacy('ProRes', '.mov', '-c:v prores_ks -profile:v 2 -pix_fmt yuv422p10le')).toEqual({
      codec: 'prores',
      container: 'mov',
      crf: 0,
      pixelFormat: 'yuv422p10le',
      audioMode: 'copy',
      proresProfile: 2,
      hdrMastering: { mode: 'off' },
      previewHdrMode: 'off',
    });
  });

  it.each<[string, [string?, string?, string?], Partial<EncoderSettings>]>([
    ['ffv1 has no legacy name and reads as x264', ['ffv1', '.mkv'], { codec: 'x264', container: 'mkv', preset: 'medium', crf: 18 }],
    ['nothing given', [], { codec: 'x264', container: 'mp4', preset: 'medium', crf: 18, pixelFormat: 'yuv420p' }],
    ['a fractional crf keeps its whole part', ['x264', '.mp4', '-preset slow -crf 18.5'], { preset: 'slow', crf: 18 }],
    ['frames and VP9', ['VP9', 'frames', '-crf 40'], { codec: 'vp9', container: 'frames', crf: 40 }],
    ['an unknown container', ['x265', '.flv'], { codec: 'x265', container: 'mp4', pixelFormat: 'yuv420p10le' }],
    ['a profile outside 0 to 5 is ignored', ['ProRes', '.mov', '-profile:v 9'], { proresProfile: 3 }],
  ])('%s', (_name, args, expected) => {
    expect(encoderSettingsFromLegacy(...args)).toMatchObject(expected);
  });

  it('codecs without presets get none', () => {
    expect(encoderSettingsFromLegacy('VP9', '.webm')).not.toHaveProperty('preset');
  });
});

describe('normalizeCloudEncoding', () => {
  it.each<[string, Parameters<typeof normalizeCloudEncoding>[0], ReturnType<typeof normalizeCloudEncoding>]>([
    ['x265 in mkv', { encoderSettings: settings({ codec: 'x265', container: 'mkv' }), ffmpegParams: '-crf 20' }, { codec: 'hevc', container: '.mkv' }],
    ['a hevc codec field keeps its parameters', { codec: 'hevc', container: '.mp4', ffmpegParams: '-crf 20' }, {
      codec: 'hevc',
      container: '.mp4',
      ffmpegParams: '-crf 20',
    }],
    ['vp9 in webm', { encoderSettings: settings({ codec: 'vp9', container: 'webm' }) }, { codec: 'av1', container: '.webm' }],
    ['prores in mov', { encoderSettings: settings({ codec: 'prores', container: 'mov' }) }, { codec: 'x264', container: '.mov' }],
    ['x264 in frames', { encoderSettings: settings({ container: 'frames' }), ffmpegParams: '-crf 18' }, {
      codec: 'x264',
      container: '.mp4',
      ffmpegParams: '-crf 18',
    }],
    ['av1 in mov', { codec: 'av1', container: '.mov' }, { codec: 'av1', container: '.mp4' }],
    ['container without dot, blank parameters', { codec: 'x264', container: 'MKV', ffmpegParams: '  ' }, { codec: 'x264', container: '.mkv' }],
    ['nothing given', {}, { codec: 'x264', container: '.mp4' }],
  ])('%s', (_name, input, expected) => {
    expect(normalizeCloudEncoding(input)).toEqual(expected);
  });
});

describe('small rules', () => {
  it('dotted container', () => {
    expect(legacyContainerDotFromEncoderSettings(undefined)).toBeUndefined();
    expect(legacyContainerDotFromEncoderSettings(settings({ container: 'frames' }))).toBe('frames');
    expect(legacyContainerDotFromEncoderSettings(settings({ container: 'mkv' }))).toBe('.mkv');
  });

  it('SDR expansion only with HDR10 and the flag on', () => {
    expect(shouldSdrExpandToHdr10(null)).toBe(false);
    expect(shouldSdrExpandToHdr10(settings({ hdrMastering: { mode: 'off', sdrExpand: true } }))).toBe(false);
    expect(shouldSdrExpandToHdr10(settings({ hdrMastering: { mode: 'hdr10' } }))).toBe(false);
    expect(shouldSdrExpandToHdr10(settings({ hdrMastering: { mode: 'hdr10', sdrExpand: true } }))).toBe(true);
  });

  it.each([
    ['psnr', 'accurate'],
    ['Fast', 'off'],
    ['fast', 'fast'],
    [undefined, 'off'],
  ])('dedup mode %s gives %s', (input, expected) => {
    expect(normalizeDedupMode(input)).toBe(expected);
  });
});
