/**
 * The checkpoint of a stopped item: a copy of the partial output its job left (a stopped job keeps
 * its finished-off file under the partial name, never under the output's own name), with the
 * frames it holds. A stop during a resumed run adds the new frames to the earlier checkpoint's.
 */

import { fileSystem } from '../../../bridge/fileSystem';
import { countVideoFrames, joinResumedOutput } from '../../../bridge/processingCommands';
import { appendTerminalLog } from '../../terminal/terminalStore';
import { errorText } from './errorText';
import { isLikelyFilePath, moveCheckpointToAppTemp, partialOutputPath, resolveExpectedOutputPath } from './pathPolicy';
import { appTempDir, resumeJoinOptions } from './resumeTail';
import type { QueueItem } from './types';

export interface PartialCheckpoint {
  path: string;
  /** Video frames of the checkpoint, counted from the item's first frame. */
  frames: number;
}

async function existsQuietly(path: string): Promise<boolean> {
  try {
    return await fileSystem.exists(path);
  } catch {
    return false;
  }
}

async function framesOf(path: string): Promise<number> {
  try {
    return await countVideoFrames(path);
  } catch {
    return 0;
  }
}

/** The partial output a stopped job left for `item` (for the reported output path or the expected one). */
async function findPartialOutput(item: QueueItem, reportedPath: string | null | undefined): Promise<string | null> {
  const outputs = [reportedPath, item.resumeFinalOutputPath, resolveExpectedOutputPath(item)].filter(isLikelyFilePath);
  for (const candidate of new Set(outputs.map(partialOutputPath))) {
    if (await existsQuietly(candidate)) return candidate;
  }
  return null;
}

/**
 * Copies the stopped item's partial output to a checkpoint. When the item was resuming (its earlier
 * checkpoint and the frames kept of it are known), the checkpoint holds those frames followed by
 * the new ones. Null when the stop left no partial output.
 */
export async function capturePartialCheckpoint(item: QueueItem, reportedPath?: string | null): Promise<PartialCheckpoint | null> {
  const partial = await findPartialOutput(item, reportedPath);
  if (!partial) return null;
  const copy = await moveCheckpointToAppTemp(partial, item.id);
  if (!copy) return null;
  const frames = await framesOf(copy);
  const earlier = item.resumePartialPath;
  const kept = item.resumeKeptFrames ?? 0;
  if (!earlier || !(kept > 0) || earlier === copy || frames === 0) return { path: copy, frames };
  try {
    const extension = copy.slice(copy.lastIndexOf('.'));
    const joined = await fileSystem.join(await appTempDir(), `partial_checkpoint_${item.id}_${Date.now()}_joined${extension}`);
    // The checkpoint's sound is the source's (the final join adds the sound again); a temporary
    // source of this run may already be gone.
    await joinResumedOutput([{ path: earlier, frames: kept }, { path: copy }], joined, {
      ...resumeJoinOptions(item),
      audioSourcePath: item.resumeOriginalInputVideo || item.inputVideo,
    });
    await Promise.all([earlier, copy].map((path) => fileSystem.remove(path).catch(() => undefined)));
    appendTerminalLog(`[tavro] Checkpoint joined with the earlier one: ${joined}`);
    return { path: joined, frames: await framesOf(joined) };
  } catch (error) {
    // The earlier checkpoint stays what a resume joins; the new frames are processed again.
    appendTerminalLog(`[tavro] Checkpoint join failed: ${errorText(error)}`);
    await fileSystem.remove(copy).catch(() => undefined);
    return { path: earlier, frames: await framesOf(earlier) };
  }
}

/** The percent of the item's output frames a checkpoint holds; `fallback` without a frame total. */
export function checkpointPercent(frames: number, totalFrames: number, fallback: number): number {
  if (frames > 0 && totalFrames > 0) return Math.min(100, (frames / totalFrames) * 100);
  return fallback;
}
