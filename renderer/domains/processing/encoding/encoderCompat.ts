/**
 * What each codec accepts, how structured encoder settings become FFmpeg
 * parameters, which combinations deserve a warning, how the older single-value
 * fields of stored items are read back, and how cloud jobs are narrowed to the
 * encodings the cloud runner supports. Pure functions over constant tables.
 */

import { normalizeDedupMode } from '../../settings/dedupMode';
import type { CodecId, ContainerId, EncoderSettings } from './encoderSettings';

export { normalizeDedupMode };

export interface CodecSpec {
  label: string;
  encoder: string;
  crfRange: { min: number; max: number };
  crfDefault: number;
  presets: readonly string[];
  pixelFormats: readonly string[];
  defaultPixelFormat: string;
  containers: readonly ContainerId[];
}

export const X264_PRESETS = [
  'ultrafast',
  'superfast',
  'veryfast',
  'faster',
  'fast',
  'medium',
  'slow',
  'slower',
  'veryslow',
] as const;

export const CODEC_SPECS: Readonly<Record<CodecId, CodecSpec>> = {
  x264: {
    label: 'H.264 (x264)',
    encoder: 'libx264',
    crfRange: { min: 0, max: 51 },
    crfDefault: 18,
    presets: X264_PRESETS,
    pixelFormats: ['yuv420p', 'yuv444p', 'yuv420p10le', 'yuv444p10le'],
    defaultPixelFormat: 'yuv420p',
    containers: ['mp4', 'mkv', 'mov', 'avi'],
  },
  x265: {
    label: 'H.265 (x265)',
    encoder: 'libx265',
    crfRange: { min: 0, max: 51 },
    crfDefault: 18,
    presets: X264_PRESETS,
    pixelFormats: ['yuv420p', 'yuv444p', 'yuv420p10le', 'yuv444p10le'],
    defaultPixelFormat: 'yuv420p10le',
    containers: ['mp4', 'mkv', 'mov'],
  },
  vp9: {
    label: 'VP9',
    encoder: 'libvpx-vp9',
    crfRange: { min: 0, max: 63 },
    crfDefault: 30,
    presets: [],
    pixelFormats: ['yuv420p', 'yuv420p10le'],
    defaultPixelFormat: 'yuv420p',
    containers: ['webm', 'mkv'],
  },
  av1: {
    label: 'AV1',
    encoder: 'libaom-av1',
    crfRange: { min: 0, max: 63 },
    crfDefault: 30,
    presets: [],
    pixelFormats: ['yuv420p', 'yuv420p10le'],
    defaultPixelFormat: 'yuv420p',
    containers: ['mp4', 'mkv', 'webm'],
  },
  prores: {
    label: 'ProRes',
    encoder: 'prores_ks',
    crfRange: { min: 0, max: 0 },
    crfDefault: 0,
    presets: [],
    pixelFormats: ['yuv422p10le', 'yuv444p10le', 'yuva444p10le'],
    defaultPixelFormat: 'yuv422p10le',
    containers: ['mov', 'mkv'],
  },
  ffv1: {
    label: 'FFV1 (Lossless)',
    encoder: 'ffv1',
    crfRange: { min: 0, max: 0 },
    crfDefault: 0,
    presets: [],
    pixelFormats: ['yuv420p', 'yuv444p', 'yuv420p10le', 'rgb24'],
    defaultPixelFormat: 'yuv420p',
    containers: ['mkv', 'avi'],
  },
  lossless: {
    label: 'Lossless (x264)',
    encoder: 'libx264',
    crfRange: { min: 0, max: 0 },
    crfDefault: 0,
    presets: [],
    pixelFormats: ['yuv420p', 'yuv444p'],
    defaultPixelFormat: 'yuv420p',
    containers: ['mp4', 'mkv', 'mov'],
  },
};

export interface Option<V extends string | number = string> {
  value: V;
  label: string;
}

export const ALL_CODECS: readonly Option<CodecId>[] = [
  { value: 'x264', label: 'H.264' },
  { value: 'x265', label: 'H.265' },
  { value: 'vp9', label: 'VP9' },
  { value: 'av1', label: 'AV1' },
  { value: 'prores', label: 'ProRes' },
  { value: 'ffv1', label: 'FFV1' },
  { value: 'lossless', label: 'Lossless' },
];

export const ALL_CONTAINERS: readonly Option<ContainerId>[] = [
  { value: 'mp4', label: '.mp4' },
  { value: 'mkv', label: '.mkv' },
  { value: 'webm', label: '.webm' },
  { value: 'mov', label: '.mov' },
  { value: 'avi', label: '.avi' },
  { value: 'gif', label: '.gif' },
  { value: 'frames', label: 'Frame Sequence' },
];

const PRORES_PROFILE_NAMES = ['Proxy', 'LT', 'Standard (422)', 'HQ', '4444', '4444 XQ'];
const DEFAULT_PRORES_PROFILE = 3;

/** Containers that hold any codec's output (an animated image or numbered frames). */
const CODEC_FREE_CONTAINERS: readonly string[] = ['gif', 'frames'];

export function isCodecId(value: unknown): value is CodecId {
  return typeof value === 'string' && Object.hasOwn(CODEC_SPECS, value);
}

/** The row of a codec; an unknown codec reads as x264. */
export function getCodecSpec(codec: string): CodecSpec {
  return isCodecId(codec) ? CODEC_SPECS[codec] : CODEC_SPECS.x264;
}

export function getValidContainers(codec: string): readonly ContainerId[] {
  return getCodecSpec(codec).containers;
}

export function proresProfileOptions(): Option<number>[] {
  return PRORES_PROFILE_NAMES.map((name, profile) => ({ value: profile, label: `${profile}: ${name}` }));
}

export function suggestedPixelFormatForProResProfile(profile: number | undefined): string {
  return profile === 4 || profile === 5 ? 'yuva444p10le' : 'yuv422p10le';
}

export function getDefaultEncoderSettings(): EncoderSettings {
  return {
    codec: 'x264',
    container: 'mp4',
    preset: 'medium',
    crf: 18,
    pixelFormat: 'yuv420p',
    audioMode: 'copy',
    proresProfile: DEFAULT_PRORES_PROFILE,
    hdrMastering: { mode: 'off' },
    previewHdrMode: 'off',
  };
}

const isHdr10 = (settings: EncoderSettings) => settings.hdrMastering?.mode === 'hdr10';

// A mastering display with Display P3 primaries, a D65 white point, 1000 nits
// peak and 0.005 nits minimum, in the SMPTE ST 2086 units x265 takes.
const X265_MASTER_DISPLAY = 'G(13250,34500)B(7500,3000)R(34000,16000)WP(15635,16450)L(10000000,50)';
const HDR_TAGGED_CODECS: readonly string[] = ['x265', 'av1', 'vp9', 'x264'];

function chosenPixelFormat(settings: EncoderSettings, spec: CodecSpec): string {
  if (settings.pixelFormat) return settings.pixelFormat;
  if (settings.codec === 'prores') return suggestedPixelFormatForProResProfile(settings.proresProfile ?? DEFAULT_PRORES_PROFILE);
  if ((settings.codec === 'x265' || settings.codec === 'av1') && isHdr10(settings)) {
    return spec.defaultPixelFormat.includes('444') ? 'yuv444p10le' : 'yuv420p10le';
  }
  return spec.defaultPixelFormat;
}

const isSet = (value: number | undefined | null): value is number => typeof value === 'number' && !Number.isNaN(value);

/** The FFmpeg output parameters of the settings, parts joined by single blanks. */
export function buildFfmpegParams(settings: EncoderSettings): string {
  if (settings.rawOverride) return settings.rawOverride;
  const spec = getCodecSpec(settings.codec);
  const parts: (string | number)[] = ['-c:v', spec.encoder];
  if (settings.codec === 'lossless') {
    parts.push('-preset', 'ultrafast', '-qp', 0);
  } else if (settings.codec === 'prores') {
    parts.push('-profile:v', settings.proresProfile ?? DEFAULT_PRORES_PROFILE);
  } else if (settings.codec === 'ffv1') {
    parts.push('-level', 3, '-slicecrc', 1);
  } else {
    if (spec.presets.length > 0 && settings.preset) parts.push('-preset', settings.preset);
    if (spec.crfRange.max > 0 && isSet(settings.crf)) {
      parts.push('-crf', settings.crf);
      if (settings.codec === 'vp9') parts.push('-b:v', 0);
      if (settings.codec === 'av1') parts.push('-cpu-used', 4);
    }
  }
  parts.push('-pix_fmt', chosenPixelFormat(settings, spec));
  if (isHdr10(settings)) {
    const mastering = settings.hdrMastering!;
    const maxCll = mastering.maxCll || 1000;
    const maxFall = mastering.maxFall || Math.min(400, maxCll);
    if (HDR_TAGGED_CODECS.includes(settings.codec)) {
      parts.push('-color_primaries', 'bt2020', '-color_trc', 'smpte2084', '-colorspace', 'bt2020nc');
    }
    if (settings.codec === 'x265') {
      parts.push(
        '-x265-params',
        `hdr10=1:hdr10_opt=1:repeat-headers=1:master-display=${X265_MASTER_DISPLAY}:max-cll=${maxCll},${maxFall}`,
      );
    }
  }
  return parts.join(' ');
}

/** The warning texts for a combination of settings, in a fixed order. */
export function getCompatibilityWarnings(settings: EncoderSettings): string[] {
  const warnings: string[] = [];
  const spec = getCodecSpec(settings.codec);
  const { codec, container } = settings;
  if (!CODEC_FREE_CONTAINERS.includes(container) && !(spec.containers as readonly string[]).includes(container)) {
    const valid = spec.containers.map((entry) => `.${entry}`).join(', ');
    warnings.push(`${spec.label} is not compatible with .${container}. Valid containers: ${valid}`);
  }
  // WebM holds only Opus and Vorbis sound; the back end encodes any other as Opus rather than lose
  // it, but a copy is then no copy. Copying is what happens when no audio mode is set.
  const audioMode = settings.audioMode ?? 'copy';
  if (container === 'webm' && audioMode === 'copy') {
    warnings.push('Audio copy may fail in WebM if the source audio codec is not Opus or Vorbis.');
  }
  if (codec === 'prores' && container !== 'mov') {
    warnings.push('ProRes is best supported in .mov containers. Other containers may have compatibility issues.');
  }
  if (isHdr10(settings)) {
    if (codec === 'x264') warnings.push('HDR10 mastering is intended for HEVC or AV1; H.264 has limited HDR support.');
    if (codec === 'vp9') {
      warnings.push('HDR10 with VP9 is possible but metadata support varies; HEVC is recommended for mastering.');
    }
    if (settings.hdrMastering?.sdrExpand && codec !== 'x265' && codec !== 'av1') {
      warnings.push('SDR→HDR expansion (10-bit PQ) works best with H.265 or AV1 encode settings.');
    }
  }
  return warnings;
}

export function shouldSdrExpandToHdr10(settings: EncoderSettings | null | undefined): boolean {
  return Boolean(settings && settings.hdrMastering?.mode === 'hdr10' && settings.hdrMastering.sdrExpand === true);
}

/** The container as the older item fields hold it: with a leading dot, or "frames". */
export function legacyContainerDotFromEncoderSettings(settings: EncoderSettings | null | undefined): string | undefined {
  if (!settings || !settings.container) return undefined;
  return settings.container === 'frames' ? 'frames' : `.${settings.container}`;
}

const LEGACY_CODECS: Record<string, CodecId> = {
  x264: 'x264',
  x265: 'x265',
  AV1: 'av1',
  VP9: 'vp9',
  ProRes: 'prores',
  Lossless: 'lossless',
};

const LEGACY_CONTAINERS: Record<string, ContainerId> = {
  '.mp4': 'mp4',
  '.mkv': 'mkv',
  '.webm': 'webm',
  '.mov': 'mov',
  '.avi': 'avi',
  '.gif': 'gif',
  frames: 'frames',
};

/** The codec name as the older item field holds it. */
export function legacyCodecName(codec: string): string {
  switch (codec) {
    case 'av1':
      return 'AV1';
    case 'vp9':
      return 'VP9';
    case 'prores':
      return 'ProRes';
    case 'lossless':
      return 'Lossless';
    default:
      return codec;
  }
}

/** The container as the owner's older field holds it: "." and the id, or "frames". */
export function legacyContainerText(container: string): string {
  return container === 'frames' ? 'frames' : `.${container}`;
}

const lookup = <V>(table: Record<string, V>, key: string | null | undefined): V | undefined =>
  typeof key === 'string' && Object.hasOwn(table, key) ? table[key] : undefined;

/** Structured settings from an item that carries only a codec name, a dotted container and a parameter text. */
export function encoderSettingsFromLegacy(
  codecName?: string | null,
  dottedContainer?: string | null,
  params?: string | null,
): EncoderSettings {
  const codec = lookup(LEGACY_CODECS, codecName) ?? 'x264';
  const container = lookup(LEGACY_CONTAINERS, dottedContainer) ?? 'mp4';
  const spec = getCodecSpec(codec);
  let preset: string | undefined;
  let crf: number | undefined;
  let pixelFormat: string | undefined;
  let proresProfile: number | undefined;
  if (typeof params === 'string' && params !== '') {
    preset = /(?:^|\s)-preset\s+(\S+)/.exec(params)?.[1];
    const crfText = /(?:^|\s)-crf\s+(\d+)/.exec(params)?.[1];
    if (crfText !== undefined) crf = parseInt(crfText, 10);
    pixelFormat = /(?:^|\s)-pix_fmt\s+(\S+)/.exec(params)?.[1];
    if (codec === 'prores') {
      const profileText = /(?:^|\s)-profile:v\s+(\d+)/.exec(params)?.[1];
      const profile = profileText === undefined ? NaN : parseInt(profileText, 10);
      if (profile >= 0 && profile <= 5) proresProfile = profile;
    }
  }
  const settings: EncoderSettings = {
    codec,
    container,
    crf: crf ?? spec.crfDefault,
    pixelFormat: pixelFormat ?? spec.defaultPixelFormat,
    audioMode: 'copy',
    proresProfile: proresProfile ?? DEFAULT_PRORES_PROFILE,
    hdrMastering: { mode: 'off' },
    previewHdrMode: 'off',
  };
  const chosenPreset = preset ?? (spec.presets.length > 0 ? spec.presets[5] : undefined);
  if (chosenPreset !== undefined) settings.preset = chosenPreset;
  return settings;
}

export type CloudCodec = 'hevc' | 'x264' | 'av1';

export interface CloudEncodingInput {
  codec?: string | null;
  container?: string | null;
  ffmpegParams?: string | null;
  encoderSettings?: EncoderSettings | null;
}

export interface CloudEncoding {
  codec: CloudCodec;
  container: '.mp4' | '.mkv' | '.webm' | '.mov';
  ffmpegParams?: string;
}

const CLOUD_CONTAINERS: Record<CloudCodec, readonly string[]> = {
  x264: ['.mp4', '.mkv', '.mov'],
  hevc: ['.mp4', '.mkv', '.mov'],
  av1: ['.mp4', '.mkv', '.webm'],
};

/** Narrows an item's encoding to what the cloud runner supports. */
export function normalizeCloudEncoding(input: CloudEncodingInput): CloudEncoding {
  const requestedCodec = input.encoderSettings?.codec ?? input.codec ?? '';
  const requestedContainer = input.encoderSettings?.container ? `.${input.encoderSettings.container}` : input.container;
  const codecKey = String(requestedCodec).toLowerCase().trim();
  let codec: CloudCodec = 'x264';
  if (codecKey === 'hevc' || codecKey === 'x265') codec = 'hevc';
  else if (codecKey === 'av1' || codecKey === 'vp9') codec = 'av1';
  let container = String(requestedContainer ?? '').toLowerCase().trim() || '.mp4';
  if (!container.startsWith('.')) container = `.${container}`;
  const result: CloudEncoding = {
    codec,
    container: (CLOUD_CONTAINERS[codec].includes(container) ? container : '.mp4') as CloudEncoding['container'],
  };
  const params = input.ffmpegParams;
  if (typeof params === 'string' && params.trim() !== '' && codecKey === codec) result.ffmpegParams = params;
  return result;
}
