/**
 * The timers of the processing statistics: the elapsed time, an ETA worked out
 * from progress and FPS when the back end gives none, and the FPS measured
 * from live-preview frames.
 */

import { useEffect, type Dispatch, type MutableRefObject, type SetStateAction } from 'react';
import { getProgressState, updateProgressState } from './progressStore';
import { buildHistoryPoint, formatEta, type FpsHistoryPoint, type ProcessingStage, type SystemStats } from './records';
import { appendPoint, MAX_HISTORY } from './statsHistory';
import type { QueueItem } from '../queue/types';
import { stopMarkOf } from '../queue/stopMarks';

export const PREVIEW_WINDOW_MS = 10_000;
export const FPS_TICK_MS = 250;
export const HISTORY_MIN_GAP_MS = 200;
export const ELAPSED_TICK_MS = 1000;
export const ETA_TICK_MS = 1000;
export const ETA_FRESHNESS_MS = 3000;

/** What the timers read and write of the statistics state. */
export interface StatsCore {
  statsRef: MutableRefObject<SystemStats>;
  historyRef: MutableRefObject<FpsHistoryPoint[]>;
  currentItemRef: MutableRefObject<QueueItem | null>;
  stageRef: MutableRefObject<ProcessingStage>;
  latestFpsRef: MutableRefObject<number>;
  lastEtaUpdateRef: MutableRefObject<number>;
  totalFramesRef: MutableRefObject<number>;
  currentFrameRef: MutableRefObject<number>;
  elapsedBaseRef: MutableRefObject<number>;
  writeStats: (next: SystemStats) => void;
  writeHistory: (next: FpsHistoryPoint[]) => void;
  enterStage: (next: ProcessingStage) => void;
  setElapsed: Dispatch<SetStateAction<number>>;
  setEtaState: Dispatch<SetStateAction<number | null>>;
}

export function useElapsedTicker({ elapsedBaseRef, setElapsed }: StatsCore): void {
  useEffect(() => {
    const timer = setInterval(() => setElapsed(Math.floor((Date.now() - elapsedBaseRef.current) / 1000)), ELAPSED_TICK_MS);
    return () => clearInterval(timer);
  }, [elapsedBaseRef, setElapsed]);
}

export interface EtaInputs {
  totalFrames: number;
  /** The frame counter as shown: for a resumed item, counted from the item's first frame. */
  currentFrame: number;
  /** Percent of the item done. */
  progress: number;
  /** Frames this run makes per second. */
  fps: number;
}

/**
 * Seconds until the running job ends: the frames left (the counter's distance to the total, else
 * the share the percent leaves) at the run's speed. A resumed run's counter starts at the frames
 * kept from before, so only what is left of this run is counted. Null when it cannot be told.
 */
export function remainingSeconds({ totalFrames, currentFrame, progress, fps }: EtaInputs): number | null {
  if (!(fps > 0) || !(totalFrames > 0) || !(progress < 100)) return null;
  const remaining = currentFrame > 0 ? totalFrames - Math.min(currentFrame, totalFrames) : totalFrames - (progress / 100) * totalFrames;
  const value = remaining / fps;
  return Number.isFinite(value) && value > 0 && value < 1_000_000 ? value : null;
}

/** ETA from the frame counters (or the progress), the total and FPS when the back end gives none. */
export function useEtaEstimate(core: StatsCore): void {
  const { statsRef, totalFramesRef, currentFrameRef, lastEtaUpdateRef, writeStats, setEtaState } = core;
  useEffect(() => {
    const timer = setInterval(() => {
      const progressState = getProgressState();
      const total = progressState.totalFrames || totalFramesRef.current;
      const current = statsRef.current;
      const stale = Date.now() - lastEtaUpdateRef.current > ETA_FRESHNESS_MS || current.eta === null;
      if (!stale) return;
      const value = remainingSeconds({
        totalFrames: total,
        currentFrame: progressState.currentFrame || currentFrameRef.current,
        progress: current.progress,
        fps: current.fps,
      });
      if (value === null) return;
      setEtaState(value);
      writeStats({ ...statsRef.current, eta: value });
      updateProgressState({ etaText: formatEta(value) });
    }, ETA_TICK_MS);
    return () => clearInterval(timer);
  }, [statsRef, totalFramesRef, currentFrameRef, lastEtaUpdateRef, writeStats, setEtaState]);
}

/** FPS from the arrival of live-preview frames. */
export function usePreviewFps(frameTimestamps: number[], core: StatsCore): void {
  const { statsRef, historyRef, currentItemRef, stageRef, latestFpsRef, writeStats, writeHistory, enterStage } = core;
  useEffect(() => {
    const timer = setInterval(() => {
      try {
        const now = Date.now();
        while (frameTimestamps.length > 0 && now - frameTimestamps[0]! > PREVIEW_WINDOW_MS) frameTimestamps.shift();
        const window = frameTimestamps.length === 0 ? 0 : Math.min(now - frameTimestamps[0]!, PREVIEW_WINDOW_MS);
        const count = frameTimestamps.filter((time) => now - time <= window).length;
        const previewFps = window > HISTORY_MIN_GAP_MS ? count / (window / 1000) : 0;
        // Once the frames are made (the final encode or a resume's join), or while the run is being
        // stopped, the speed shown is the one they were made at, not the preview falling silent.
        if (stageRef.current === 'finalizing' || stopMarkOf(currentItemRef.current?.id)) return;
        if (previewFps > 0) {
          latestFpsRef.current = previewFps;
          const next = { ...statsRef.current, fps: previewFps };
          writeStats(next);
          updateProgressState({ fpsValue: previewFps, fpsText: `${previewFps.toFixed(2)} fps` });
          if (stageRef.current !== 'processing') enterStage('processing');
          writeHistory(appendPoint(historyRef.current, buildHistoryPoint(previewFps, next, currentItemRef.current)));
        }
        const last = historyRef.current[historyRef.current.length - 1];
        if (latestFpsRef.current > 0 && (!last || now - last.timestamp >= HISTORY_MIN_GAP_MS)) {
          const point = buildHistoryPoint(latestFpsRef.current, statsRef.current, currentItemRef.current);
          writeHistory([...historyRef.current, point].slice(-MAX_HISTORY));
        }
      } catch (error) {
        console.error('[useProcessingStats] FPS estimation error:', error);
      }
    }, FPS_TICK_MS);
    return () => clearInterval(timer);
  }, [enterStage, frameTimestamps, writeHistory, writeStats, statsRef, historyRef, currentItemRef, stageRef, latestFpsRef]);
}
