/** The media summary's texts: the input's facts with the predicted output frame rate or size. */

/** The probe leaves a value it could not read null. */
export interface MediaInfoRaw {
  width?: number | null;
  height?: number | null;
  fps?: number | null;
  duration_seconds?: number | null;
  codec_name?: string;
  pixel_format?: string;
}

/** An audio or subtitle stream of the input. */
export interface MediaTrack {
  type: 'audio' | 'subtitle' | (string & {});
  codec: string;
  language?: string;
  title?: string;
  channels?: number;
}

export interface MediaInfo {
  resolution?: string;
  frameRate?: string;
  duration?: string;
  codec?: string;
  bitrate?: string;
  audioCodec?: string;
  fileSize?: string;
  container?: string;
  raw?: MediaInfoRaw;
  tracks?: MediaTrack[];
}

/** "AAC 2ch (eng, Commentary); AC3 6ch" for the tracks of one type; "None" without any. */
export function tracksSummary(tracks: readonly MediaTrack[] | undefined, type: 'audio' | 'subtitle'): string | undefined {
  if (!tracks) return undefined;
  const listed = tracks.filter((track) => track.type === type);
  if (listed.length === 0) return 'None';
  return listed
    .map((track) => {
      const channels = type === 'audio' && typeof track.channels === 'number' ? ` ${track.channels}ch` : '';
      const about = [track.language, track.title].filter(Boolean).join(', ');
      return `${track.codec}${channels}${about ? ` (${about})` : ''}`;
    })
    .join('; ');
}

const positive = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value) && value > 0;

/** A rate rounded to two decimals, without decimals when whole. */
export function formatRate(value: number): string {
  return String(Math.round(value * 100) / 100);
}

/** "23.98 fps → 47.95 fps (2×)" for interpolation; the probe's text otherwise. */
export function frameRateSummary(info: MediaInfo, multiplier?: number): string | undefined {
  const text = info.frameRate;
  if (!text) return undefined;
  if (multiplier === undefined) return text;
  const factor = typeof multiplier === 'number' && multiplier > 1 ? multiplier : 2;
  const fromText = /\d+(?:\.\d+)?/.exec(text);
  const base = positive(info.raw?.fps) ? info.raw!.fps! : fromText ? parseFloat(fromText[0]) : undefined;
  if (base === undefined) return text;
  return `${formatRate(base)} fps → ${formatRate(base * factor)} fps (${factor}×)`;
}

/** "1920×1080 → 3840×2160 (2×)" for upscaling; the probe's text otherwise. */
export function resolutionSummary(info: MediaInfo, scaleText?: string): string | undefined {
  const text = info.resolution;
  if (!text) return undefined;
  const scale = scaleText === undefined ? null : /^\s*(\d+(?:\.\d+)?)\s*x\s*$/i.exec(scaleText);
  const factor = scale ? parseFloat(scale[1]!) : 0;
  if (!scale || !(factor > 0)) return text;
  let width: number | undefined;
  let height: number | undefined;
  if (positive(info.raw?.width) && positive(info.raw?.height)) {
    width = info.raw!.width;
    height = info.raw!.height;
  } else {
    const pair = /(\d+)\s*[x×]\s*(\d+)/.exec(text);
    if (pair) {
      width = parseInt(pair[1]!, 10);
      height = parseInt(pair[2]!, 10);
    }
  }
  if (width === undefined || height === undefined) return `${text} · ${scaleText}`;
  return `${width}×${height} → ${Math.round(width * factor)}×${Math.round(height * factor)} (${factor}×)`;
}

/** The media facts a queue item carries: duration, frame rate and frame size, each when known. */
export function mediaMetadataOf(info: MediaInfo | null | undefined): { duration?: number; fps?: number; dimensions?: string } {
  if (!info) return {};
  const metadata: { duration?: number; fps?: number; dimensions?: string } = {};
  if (positive(info.raw?.duration_seconds)) metadata.duration = info.raw!.duration_seconds;
  if (positive(info.raw?.fps)) metadata.fps = info.raw!.fps;
  const { width, height } = info.raw ?? {};
  if (typeof width === 'number' && typeof height === 'number') metadata.dimensions = `${width}x${height}`;
  else if (info.resolution) metadata.dimensions = info.resolution.replace(/\s+/g, '');
  return metadata;
}
