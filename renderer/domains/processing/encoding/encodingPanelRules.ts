/**
 * What each control of the encoding panel does to the encoder settings. The
 * panel reports the result together with the owner's older single-value
 * fields (codec name, dotted container, FFmpeg parameter text).
 */

import {
  ALL_CONTAINERS,
  buildFfmpegParams,
  getCodecSpec,
  legacyCodecName,
  legacyContainerText,
  suggestedPixelFormatForProResProfile,
  type Option,
} from './encoderCompat';
import type { ContainerId, EncoderSettings } from './encoderSettings';

export interface EncodingChange {
  settings: EncoderSettings;
  /** New owner codec name, when the change sets one. */
  codecName?: string;
  /** New owner container text, when the change sets one. */
  containerText?: string;
  /** New owner FFmpeg parameter text, when the change rebuilds it. */
  ffmpegParams?: string;
  /** The owner's raw-parameter switch turns off. */
  rawSwitchOff?: boolean;
}

function withoutRaw(settings: EncoderSettings): EncoderSettings {
  const next = { ...settings };
  delete next.rawOverride;
  return next;
}

/** Reports the settings without a raw override and the parameter text built from them. */
export function rebuild(settings: EncoderSettings): EncodingChange {
  const next = withoutRaw(settings);
  return { settings: next, ffmpegParams: buildFfmpegParams(next) };
}

/** Container kept when valid for the new codec, else mp4 when valid, else the codec's first; preset, CRF and pixel format reset. */
export function switchCodec(settings: EncoderSettings, codec: string): EncodingChange {
  const spec = getCodecSpec(codec);
  const containers = spec.containers as readonly string[];
  const container = containers.includes(settings.container) ? settings.container : containers.includes('mp4') ? 'mp4' : spec.containers[0]!;
  const next: EncoderSettings = withoutRaw({ ...settings, codec, container, crf: spec.crfDefault, pixelFormat: spec.defaultPixelFormat });
  if (spec.presets.length > 0) next.preset = settings.preset && spec.presets.includes(settings.preset) ? settings.preset : spec.presets[5];
  else delete next.preset;
  return {
    settings: next,
    codecName: legacyCodecName(codec),
    ffmpegParams: buildFfmpegParams(next),
    containerText: `.${container}`,
    rawSwitchOff: true,
  };
}

/** The containers offered for a codec: its valid ones, plus .gif and the frame sequence, in the standard order. */
export function containerOptionsFor(codec: string): Option<ContainerId>[] {
  const valid = getCodecSpec(codec).containers as readonly string[];
  return ALL_CONTAINERS.filter((option) => valid.includes(option.value) || option.value === 'gif' || option.value === 'frames');
}

/** A container choice changes only the container; the parameter text is not rebuilt. */
export function chooseContainer(settings: EncoderSettings, container: ContainerId): EncodingChange {
  return { settings: { ...settings, container }, containerText: legacyContainerText(container) };
}

export function chooseProResProfile(settings: EncoderSettings, profile: number): EncodingChange {
  return rebuild({ ...settings, proresProfile: profile, pixelFormat: suggestedPixelFormatForProResProfile(profile) });
}

export function setHdrMode(settings: EncoderSettings, mode: 'off' | 'hdr10'): EncodingChange {
  if (mode === 'off') return rebuild({ ...settings, hdrMastering: { mode: 'off' } });
  const current = settings.hdrMastering ?? { mode: 'off' as const };
  return rebuild({
    ...settings,
    hdrMastering: { mode: 'hdr10', maxCll: current.maxCll || 1000, maxFall: current.maxFall || 400, sdrExpand: current.sdrExpand ?? false },
  });
}

/** A nit field: the whole-number reading, its default when that is not a number or 0, and at least 1. */
export function readNits(text: string, fallback: number): number {
  const value = parseInt(text, 10);
  if (!Number.isFinite(value) || value === 0) return fallback;
  return Math.max(1, value);
}

/** The audio mode changes alone: a raw override and the parameter text stay. */
export function chooseAudioMode(settings: EncoderSettings, audioMode: EncoderSettings['audioMode']): EncodingChange {
  return { settings: { ...settings, audioMode } };
}
