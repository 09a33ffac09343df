/**
 * The back end's processing commands: job runs, the media probes and the file
 * steps around a job. Every wrapper passes a failure on unchanged (a plain
 * text from the back end); its caller decides whether the run goes on.
 * `detectAlphaChannel` alone answers false on failure, since a file it cannot
 * read has no alpha channel to keep.
 */

import { invokeCommand } from '../frontendCommandBridge';
import type { JobCommandName, JobCommandRequest } from './commandTable';
import type { MediaInfo, ResumeJoinPiece, ResumeTailCut } from './records';

export type { ResumeJoinPiece, ResumeTailCut } from './records';

export type { JobCommandRequest } from './commandTable';

/** Runs one job command (`run_upscaling`, `run_effect`, …) with its request record; answers the output's path. */
export function runJobCommand(command: JobCommandName, request: JobCommandRequest): Promise<string> {
  return invokeCommand(command, { request });
}

export function startStatsMonitoring(): Promise<unknown> {
  return invokeCommand('start_stats_monitoring');
}

export function stopStatsMonitoring(): Promise<unknown> {
  return invokeCommand('stop_stats_monitoring');
}

export interface PassResizeArgs {
  inputFile: string;
  outputPath: string;
  longestEdgePx: number;
  audioMode: string | null;
}

export function runPassResize(args: PassResizeArgs): Promise<unknown> {
  return invokeCommand('run_pass_resize', { ...args });
}

export async function detectAlphaChannel(inputPath: string): Promise<boolean> {
  try {
    return (await invokeCommand('detect_alpha_channel', { inputPath })) === true;
  } catch {
    return false;
  }
}

export function extractAlphaChannel(inputPath: string, outputPath: string): Promise<unknown> {
  return invokeCommand('extract_alpha_channel', { inputPath, outputPath });
}

export function mergeAlphaChannel(rgbPath: string, alphaPath: string, outputPath: string): Promise<unknown> {
  return invokeCommand('merge_alpha_channel', { rgbPath, alphaPath, outputPath });
}

/** Joins the given cuts of their sources into one file; answers its path. */
export function extractAndConcatSegments(segments: readonly unknown[], outputPath: string): Promise<string> {
  return invokeCommand('extract_and_concat_segments', { segments, outputPath });
}

/** The video frames a file holds (its packets, counted without decoding); 0 when unreadable. */
export function countVideoFrames(filePath: string): Promise<number> {
  return invokeCommand('count_video_frames', { filePath });
}

/** Cuts the source from the first frame the partial output does not hold, without loss, into `outputPath`. */
export function cutResumeTail(sourcePath: string, partialPath: string, outputPath: string): Promise<ResumeTailCut> {
  return invokeCommand('cut_resume_tail', { sourcePath, partialPath, outputPath });
}

export interface ResumeJoinOptions {
  /** The file whose sound (every audio stream and the subtitles) the result gets. */
  audioSourcePath?: string;
  audioMode?: string;
  /** The FFmpeg output parameters the item's job encoded with; the joined frames are encoded alike. */
  ffmpegParams?: string;
}

/** Joins the pieces' frames in order into `outputPath`, encoded as the item's job encodes, and adds the sound of the audio source. */
export function joinResumedOutput(pieces: ResumeJoinPiece[], outputPath: string, options: ResumeJoinOptions = {}): Promise<string> {
  const { audioSourcePath, audioMode, ffmpegParams } = options;
  return invokeCommand('join_resumed_output', {
    pieces,
    outputPath,
    ...(audioSourcePath ? { audioSourcePath } : {}),
    ...(audioMode ? { audioMode } : {}),
    ...(ffmpegParams ? { ffmpegParams } : {}),
  });
}

export function encodeToGif(inputPath: string, outputPath: string): Promise<unknown> {
  return invokeCommand('encode_to_gif', { inputPath, outputPath });
}

export function capOutputFps(inputPath: string, outputPath: string, maxFps: number): Promise<unknown> {
  return invokeCommand('cap_output_fps', { inputPath, outputPath, maxFps });
}

export function loopToDuration(inputPath: string, outputPath: string, minDurationSecs: number): Promise<unknown> {
  return invokeCommand('loop_to_duration', { inputPath, outputPath, minDurationSecs });
}

export function createDir(path: string): Promise<unknown> {
  return invokeCommand('create_dir', { path });
}

export function renameFile(from: string, to: string): Promise<unknown> {
  return invokeCommand('rename_file', { from, to });
}

export function deleteFile(path: string): Promise<unknown> {
  return invokeCommand('delete_file', { path });
}

/** The source's media facts; a failure is passed on (see `getMediaInfo` for the reporting form). */
export function readMediaInfo<T = MediaInfo>(filePath: string): Promise<T> {
  return invokeCommand('get_media_info', { filePath }) as Promise<unknown> as Promise<T>;
}

export function probeMediaDurationSeconds(filePath: string): Promise<number | null> {
  return invokeCommand('probe_media_duration_seconds', { filePath });
}

/** A thumbnail image of the video; answers its path. */
export function generateThumbnail(filePath: string): Promise<string | null> {
  return invokeCommand('generate_thumbnail', { filePath });
}

/** The user's own model files, as the back end lists them. */
export function listCustomModels(): Promise<unknown> {
  return invokeCommand('list_custom_models');
}
