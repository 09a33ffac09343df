/**
 * The figures of a finished item, all taken from one account of the run so that they agree with
 * each other and with its timeline: the time is the timeline's span, the frames are the output
 * file's (a resumed item's kept frames and this run's), and the speed is this run's frames over
 * the time its frames took.
 */

import type { FpsHistoryPoint, StageEntry } from './records';

export interface CompletionFigureInputs {
  /** The stage history, its last entry closed. */
  stageHistory: readonly StageEntry[];
  /** Frames this run wrote, as the job's own counters said (0 when they said nothing). */
  runFrames: number;
  /** Frames of the output kept from an earlier run of the item (0 for a first run). */
  keptFrames: number;
  /** The frame total the view followed, used when the run reported no frames. */
  totalFrames: number;
  fpsHistory: readonly FpsHistoryPoint[];
  /** Seconds the elapsed clock showed, used without a timeline. */
  elapsed: number;
}

export interface CompletionFigures {
  /** Seconds from the first stage's start to the last stage's end. */
  elapsed: number;
  /** Frames of the output file. */
  totalFrames: number;
  /** Frames this run wrote; fewer than `totalFrames` for a resumed item. */
  runFrames: number;
  avgFps: number;
}

/** Milliseconds the entries of `stage` lasted. */
function stageMs(history: readonly StageEntry[], stage: StageEntry['stage']): number {
  return history
    .filter((entry) => entry.stage === stage && entry.endTime !== null)
    .reduce((sum, entry) => sum + Math.max(0, entry.endTime! - entry.startTime), 0);
}

export function completionFigures(inputs: CompletionFigureInputs): CompletionFigures {
  const { stageHistory, keptFrames } = inputs;
  const first = stageHistory[0];
  const ends = stageHistory.map((entry) => entry.endTime ?? entry.startTime);
  const spanMs = first ? Math.max(0, Math.max(...ends) - first.startTime) : 0;
  const elapsed = spanMs > 0 ? spanMs / 1000 : inputs.elapsed;

  const runFrames = Math.max(0, inputs.runFrames);
  if (runFrames === 0) {
    // No counter of the run's own: the followed total and the speeds seen on the way.
    const speeds = inputs.fpsHistory.filter((point) => point.fps > 0).map((point) => point.fps);
    const avgFps = speeds.length === 0 ? 0 : speeds.reduce((sum, fps) => sum + fps, 0) / speeds.length;
    return { elapsed, totalFrames: inputs.totalFrames, runFrames: 0, avgFps };
  }
  // The frames took the processing stage; without one, the whole span.
  const framesMs = stageMs(stageHistory, 'processing') || spanMs;
  const avgFps = framesMs > 0 ? runFrames / (framesMs / 1000) : 0;
  return { elapsed, totalFrames: Math.max(0, keptFrames) + runFrames, runFrames, avgFps };
}
