/** A stopped item carries what a later run needs to process only the rest of its source. */

import { isValidFinalOutputCandidate, resolveExpectedOutputPath } from './pathPolicy';
import type { QueueItem } from './types';

export interface StopCheckpointInput {
  item: QueueItem;
  currentFrame?: number;
  totalFrames?: number;
  progress?: number;
  checkpointFps?: number;
  partialPath?: string | null;
  progressLastOutputPath?: string | null;
}

const positive = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value) && value > 0;

export function buildStoppedQueueItemFromCheckpoint(input: StopCheckpointInput): QueueItem {
  const { item } = input;
  const frame = input.currentFrame ?? 0;
  const total = input.totalFrames ?? 0;
  const percent = input.progress ?? 0;
  const base = item.resumeBaseSeconds ?? 0;
  const duration = item.duration ?? 0;
  const fps = positive(input.checkpointFps) ? input.checkpointFps : (item.fps ?? 0);

  let elapsed = 0;
  // A ratio of output frames, so it holds for interpolated outputs too.
  if (frame > 0 && total > 0 && duration > 0) elapsed = (frame / total) * duration;
  else if (frame > 0 && fps > 0) elapsed = frame / fps;

  const source = item.resumeOriginalInputVideo || item.inputVideo;
  let finalPath: string | undefined;
  if (isValidFinalOutputCandidate(input.progressLastOutputPath, source)) finalPath = input.progressLastOutputPath;
  else if (isValidFinalOutputCandidate(item.resumeFinalOutputPath, source)) finalPath = item.resumeFinalOutputPath;
  else finalPath = resolveExpectedOutputPath(item);

  const stopped: QueueItem = {
    ...item,
    status: 'stopped',
    progress: 0,
    resumeFrame: frame,
    resumeTotalFrames: total,
    resumeProgressPercent: percent,
    resumeBaseSeconds: base,
    resumeOriginalInputVideo: source,
  };
  if (elapsed > 0) stopped.resumeSeconds = base + elapsed;
  const partial = input.partialPath || item.resumePartialPath;
  if (partial) stopped.resumePartialPath = partial;
  if (finalPath) stopped.resumeFinalOutputPath = finalPath;
  else delete stopped.resumeFinalOutputPath;
  return stopped;
}
