/**
 * Resuming a stopped local item: the rest of the source is cut into a tail
 * clip, the job runs on that clip, and the checkpoint copy of the partial
 * output and the new tail are joined into the final file.
 */

import { copyFileToCheckpoint } from '../../../frontendCommandBridge';
import { emitEvent } from '../../../services/shell';
import { appendTerminalLog } from '../../terminal/terminalStore';
import { updateProgressState } from '../telemetry/progressStore';
import { errorText } from './errorText';
import { fileSystem, joinFolderAndName } from '../../../bridge/fileSystem';
import { fetchMediaFacts, firstNumber, mediaDurationSeconds, probeDurationSeconds } from './mediaFacts';
import { getQueueState, isCloudQueueItem } from './queueStore';
import { resolveResumeOutputTarget } from './resumeOutput';
import type { QueueItem } from './types';
import { createDir, cutResumeTail, deleteFile, joinResumedOutput, renameFile, type ResumeJoinOptions } from '../../../bridge/processingCommands';
import { partialOutputPath } from './pathPolicy';

export const MIN_TAIL_RATIO = 0.02;
export const CLAMP_MARGIN_SECONDS = 0.25;

export interface PreparedResumeState {
  clipPath: string;
  resumeTempDir: string;
  startSeconds: number;
  finalOutputPath: string;
  outputFileName: string;
}

const positive = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value) && value > 0;
const fixed = (value: number, digits = 2) => value.toFixed(digits);

function hasResumeSignal(item: QueueItem): boolean {
  return (
    [item.resumeFrame, item.resumeTotalFrames, item.resumeProgressPercent, item.resumeSeconds, item.resumeBaseSeconds].some(positive) ||
    Boolean(item.resumeOriginalInputVideo) ||
    Boolean(item.resumeFinalOutputPath)
  );
}

export async function appTempDir(): Promise<string> {
  return fileSystem.join(await fileSystem.appDataDir(), '.tavro', 'temp');
}

export interface ResumeInputs {
  duration: number;
  fps: number;
  partialDuration: number;
}

/**
 * The source second where the tail starts: where the readable partial output
 * ends, else the stored point (one in the last 2 % of the source is
 * distrusted), else computed from the frame counters, the percent or the
 * frame rate, in that order.
 */
export function computeResumeStartSeconds(item: QueueItem, inputs: ResumeInputs, log: (line: string) => void = () => undefined): number {
  const { duration, fps, partialDuration } = inputs;
  const base = item.resumeBaseSeconds ?? 0;
  const frame = item.resumeFrame ?? 0;
  const total = item.resumeTotalFrames ?? 0;
  const percent = item.resumeProgressPercent ?? 0;
  let start = item.resumeSeconds ?? 0;
  if (start > 0 && duration > 0 && start >= duration * (1 - MIN_TAIL_RATIO)) {
    log(`[tavro] Resume: stored resumeSeconds (${fixed(start)}s) too close to source end — recomputing from frame/progress data.`);
    start = 0;
  }
  // A readable partial output says exactly how far the run got; the stored counters lag behind it.
  if (partialDuration > 0) start = base + partialDuration;
  if (!(start > 0) && duration > 0 && frame > 0 && total > 0 && frame < total) start = base + (frame / total) * duration;
  if (!(start > 0) && duration > 0 && percent > 0 && percent < 100) start = base + (percent / 100) * duration;
  if (!(start > 0) && fps > 0 && frame > 0) start = base + frame / fps;
  if (duration > 0 && start >= duration) start = Math.max(CLAMP_MARGIN_SECONDS, duration - CLAMP_MARGIN_SECONDS);
  if (!(start > 0)) start = CLAMP_MARGIN_SECONDS;
  return start;
}

/** Cuts the tail clip of a stopped item; null when the whole source is to be processed. */
export async function prepareResumeTailClip(item: QueueItem, sourcePath: string): Promise<PreparedResumeState | null> {
  const log = appendTerminalLog;
  if (isCloudQueueItem(item) || item.isPipeline) return null;
  // Tail clips are always cut afresh.
  delete item.resumeTempInputPath;

  const target = resolveResumeOutputTarget(item, sourcePath);
  let partial = item.resumePartialPath;
  // A step of a pipeline item runs whole: only a queue item of its own resumes from a leftover.
  const ownItem = getQueueState().items.some((queued) => queued.id === item.id && !queued.isPipeline);
  if (!partial && (ownItem || hasResumeSignal(item))) {
    try {
      // A stopped job, or one the application's exit ended, leaves its output under the
      // partial name, which only this item's runs write. A file under the output's own name is
      // taken only from an item that was stopped: for any other it may be an earlier result.
      const leftover = partialOutputPath(target.finalPath);
      const found = (await fileSystem.exists(leftover))
        ? leftover
        : hasResumeSignal(item) && (await fileSystem.exists(target.finalPath))
          ? target.finalPath
          : null;
      if (found) {
        log(`[tavro] Resume recovery: found partial output at ${found}. Capturing checkpoint...`);
        partial = await copyFileToCheckpoint(found, item.id);
        item.resumePartialPath = partial;
        log('[tavro] Resume recovery: checkpoint captured from prior interrupted run.');
      }
    } catch {
      partial = item.resumePartialPath;
    }
  }
  if (!partial) return null;

  log(`[tavro] Resume attempt: source=${sourcePath || 'none'} final=${target.finalPath} partial=${partial}`);

  let duration = item.duration ?? 0;
  let fps = item.fps ?? 0;
  try {
    const facts = await fetchMediaFacts(sourcePath);
    duration = mediaDurationSeconds(facts) ?? duration;
    fps = firstNumber(facts.frameRate) ?? fps;
  } catch (mediaError) {
    try {
      duration = await probeDurationSeconds(sourcePath);
    } catch {
      log(`[tavro] Resume source probe warning: ${errorText(mediaError)}`);
    }
  }

  const tempDir = await appTempDir();
  await createDir(tempDir);
  const clipPath = await fileSystem.join(tempDir, `resume_tail_${item.id}_${Date.now()}.mkv`);
  // The tail starts at the first source frame whose output the checkpoint does not hold, counted
  // in frames: a checkpoint without one readable frame of the source is never joined, and the
  // whole source runs.
  let cut;
  try {
    cut = await cutResumeTail(sourcePath, partial, clipPath);
  } catch (error) {
    log(`[tavro] Resume refused: ${errorText(error)}; processing the whole source.`);
    delete item.resumePartialPath;
    return null;
  }
  const frame = item.resumeFrame ?? 0;
  const total = item.resumeTotalFrames ?? 0;
  const percent = item.resumeProgressPercent ?? 0;
  log(
    `[tavro] Resume diagnostics: start=${fixed(cut.startSeconds)}s duration=${fixed(duration)}s frame=${frame}/${total} progress=${fixed(percent, 3)} partial=${partial} (${cut.partialFrames} frames, ${cut.keptFrames} kept)`,
  );
  log(`[tavro] Resume tail extraction started: from source frame ${cut.sourceFrame} (${fixed(cut.startSeconds)}s)`);
  item.resumeKeptFrames = cut.keptFrames;
  log(`[tavro] Resume checkpoint accepted: ${fixed(cut.startSeconds)}s / ${fixed(duration)}s`);
  return { clipPath, resumeTempDir: tempDir, startSeconds: cut.startSeconds, finalOutputPath: target.finalPath, outputFileName: target.outputFileName };
}

/**
 * How a resumed item's frames are joined: encoded with the parameters its job used, with the sound
 * of what the job ran on (the joined edited segments of an edited item, else its source).
 */
export function resumeJoinOptions(item: QueueItem): ResumeJoinOptions {
  return {
    audioSourcePath: item.resumeAudioSourcePath || item.resumeOriginalInputVideo || item.inputVideo,
    ...(item.encoderSettings?.audioMode ? { audioMode: item.encoderSettings.audioMode } : {}),
    ...(item.resumeFfmpegParams ? { ffmpegParams: item.resumeFfmpegParams } : {}),
  };
}

function mergeTempPath(finalPath: string): string {
  const cut = Math.max(finalPath.lastIndexOf('/'), finalPath.lastIndexOf('\\'));
  const dot = finalPath.lastIndexOf('.');
  if (dot > cut + 1) return `${finalPath.slice(0, dot)}.resume-merged.tmp${finalPath.slice(dot)}`;
  return `${finalPath}.resume-merged.tmp.mp4`;
}

/** Joins the checkpoint copy and the freshly processed tail into the item's final file. */
export async function finalizeResumedOutputForItem(item: QueueItem): Promise<void> {
  const log = appendTerminalLog;
  const partial = item.resumePartialPath;
  const finalPath = item.resumeFinalOutputPath;
  const tailPath = item.outputPath && item.outputFileName ? joinFolderAndName(item.outputPath, item.outputFileName) : undefined;
  if (!partial || !finalPath || !tailPath) return;

  log('[tavro] Finalizing resumed output from checkpoint...');
  // The join is a step of its own on the processing page: its frames are all made.
  try {
    await emitEvent('processing-stage', 'finalizing');
  } catch {
    // the page only shows the step later
  }
  const kept = item.resumeKeptFrames;
  log(`[tavro] Resume merge inputs: partial=${partial} (${kept ?? 'all'} frames), tail=${tailPath}, final=${finalPath}`);
  const joined = mergeTempPath(finalPath);
  // The checkpoint's kept frames, then the tail's, with the whole source's sound.
  await joinResumedOutput(
    [{ path: partial, ...(kept !== undefined && kept > 0 ? { frames: kept } : {}) }, { path: tailPath }],
    joined,
    resumeJoinOptions(item),
  );
  try {
    await renameFile(joined, finalPath);
  } catch {
    try {
      if (await fileSystem.exists(finalPath)) await deleteFile(finalPath);
    } catch {
      // the second rename reports the real failure
    }
    await renameFile(joined, finalPath);
  }
  if (tailPath !== finalPath) {
    try {
      if (await fileSystem.exists(tailPath)) await deleteFile(tailPath);
    } catch {
      // a leftover tail does no harm
    }
  }
  // What the stop left under the partial name is part of the joined file now.
  try {
    const leftover = partialOutputPath(finalPath);
    if (await fileSystem.exists(leftover)) await deleteFile(leftover);
  } catch {
    // a leftover partial output does no harm
  }
  updateProgressState({ lastOutputPath: finalPath, pipeOutPath: finalPath });
  log('[tavro] Resume finalized: merged partial output with resumed tail.');
}
