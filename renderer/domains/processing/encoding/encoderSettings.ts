/**
 * Identifiers of the structured output encoding. The record itself belongs to
 * the queue's types; stored items may carry values outside these sets, which
 * the rules read as the nearest known choice.
 */

export type { EncoderSettings, HdrMastering } from '../queue/types';

export type CodecId = 'x264' | 'x265' | 'vp9' | 'av1' | 'prores' | 'ffv1' | 'lossless';

/** Container without its dot; "frames" is a numbered image sequence. */
export type ContainerId = 'mp4' | 'mkv' | 'webm' | 'mov' | 'avi' | 'gif' | 'frames';

/** The FFmpeg parameters every form starts with before anything is chosen. */
export const DEFAULT_FFMPEG_PARAMS = '-c:v libx264 -preset medium -pix_fmt yuv420p -crf 18';
