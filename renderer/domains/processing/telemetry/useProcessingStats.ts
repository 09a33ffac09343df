/**
 * The statistics state of the processing view: system figures, stage, ETA,
 * elapsed time, frame counters and the FPS and stage histories, with the
 * operations the log parser and the current-item hook feed it through. The
 * timers that keep it moving live in statsTickers and useFrameTotalProbe.
 */

import { useCallback, useRef, useState } from 'react';
import type { QueueItem } from '../queue/types';
import type { StatsPatch } from './logParser';
import { updateProgressState } from './progressStore';
import {
  buildHistoryPoint,
  CLOUD_STAGE_ORDER,
  EMPTY_STATS,
  getStageName,
  LOCAL_STAGE_ORDER,
  type ActiveMetric,
  type FpsHistoryPoint,
  type ProcessingStage,
  type StageEntry,
  type SystemStats,
} from './records';
import { mapResumeProgress } from './resumeMapping';
import { appendPoint, initialStage, mergeStats, zeroPoint } from './statsHistory';
import { useElapsedTicker, useEtaEstimate, usePreviewFps } from './statsTickers';
import { useFrameTotalProbe } from './useFrameTotalProbe';

export { MAX_HISTORY } from './statsHistory';
export { ELAPSED_TICK_MS, ETA_FRESHNESS_MS, ETA_TICK_MS, FPS_TICK_MS, HISTORY_MIN_GAP_MS, PREVIEW_WINDOW_MS } from './statsTickers';
export { FRAME_PROBE_MS } from './useFrameTotalProbe';

export function useProcessingStats(frameTimestamps: number[]) {
  const [stats, setStats] = useState<SystemStats>(EMPTY_STATS);
  const [stage, setStage] = useState<ProcessingStage>('initializing');
  const [eta, setEtaState] = useState<number | null>(null);
  const [elapsed, setElapsed] = useState(0);
  const [currentFrame, setCurrentFrame] = useState(0);
  const [totalFrames, setTotalFrames] = useState(0);
  const [fpsHistory, setFpsHistory] = useState<FpsHistoryPoint[]>(() => [zeroPoint()]);
  const [stageHistory, setStageHistory] = useState<StageEntry[]>(() => [initialStage()]);
  const [activeMetric, setActiveMetric] = useState<ActiveMetric>('fps');
  // When the progress first reached 100 for this item: the execution strip stops growing there.
  const [progressCompleteAt, setProgressCompleteAt] = useState<number | null>(null);

  const statsRef = useRef<SystemStats>(EMPTY_STATS);
  const currentItemRef = useRef<QueueItem | null>(null);
  const latestFpsRef = useRef(0);
  const latestProgressRef = useRef(0);
  const lastEtaUpdateRef = useRef(0);
  const prevStageRef = useRef<ProcessingStage>('initializing');
  const stageRef = useRef<ProcessingStage>('initializing');
  const currentFrameRef = useRef(0);
  const totalFramesRef = useRef(0);
  const elapsedBaseRef = useRef(Date.now());
  const historyRef = useRef<FpsHistoryPoint[]>(fpsHistory);
  const progressCompleteAtRef = useRef<number | null>(null);

  const writeStats = useCallback((next: SystemStats) => {
    statsRef.current = next;
    setStats(next);
  }, []);

  const writeHistory = useCallback((next: FpsHistoryPoint[]) => {
    historyRef.current = next;
    setFpsHistory(next);
  }, []);

  const isCloud = () => currentItemRef.current?.useModal === true;

  const enterStage = useCallback((next: ProcessingStage) => {
    stageRef.current = next;
    setStage(next);
    if (prevStageRef.current === next) return;
    prevStageRef.current = next;
    const now = Date.now();
    const label = getStageName(next, isCloud(), currentItemRef.current?.gpuType || 'l40s');
    setStageHistory((history) => {
      const closed = history.map((entry, index) => (index === history.length - 1 && entry.endTime === null ? { ...entry, endTime: now } : entry));
      return [...closed, { stage: next, label, startTime: now, endTime: null }];
    });
  }, []);

  const pushStage = useCallback(
    (next: ProcessingStage) => {
      const current = stageRef.current;
      if (next === current) return;
      const order = isCloud() ? CLOUD_STAGE_ORDER : LOCAL_STAGE_ORDER;
      const from = order.indexOf(current);
      const to = order.indexOf(next);
      let take = from < 0 || to < 0 || next === 'finalizing' || to > from;
      if (!take && currentItemRef.current?.isPipeline) {
        const progress = Math.max(latestProgressRef.current, statsRef.current.progress);
        take = progress <= 1 && currentFrameRef.current <= 1 && next !== 'processing';
      }
      if (take) enterStage(next);
    },
    [enterStage],
  );

  const pushStats = useCallback(
    (patch: StatsPatch) => {
      const current = statsRef.current;
      const fps = typeof patch.fps === 'number' && patch.fps > 0 ? patch.fps : current.fps;
      const raw = typeof patch.progress === 'number' ? patch.progress : 0;
      const progress = Math.max(current.progress, mapResumeProgress(currentItemRef.current, raw));
      latestProgressRef.current = Math.max(latestProgressRef.current, progress);
      if (progress >= 100 && progressCompleteAtRef.current === null) {
        progressCompleteAtRef.current = Date.now();
        setProgressCompleteAt(progressCompleteAtRef.current);
      }
      const next = mergeStats(current, { ...patch, fps }, progress);
      if ('eta' in patch) {
        next.eta = patch.eta ?? null;
        setEtaState(patch.eta ?? null);
      }
      writeStats(next);
    },
    [writeStats],
  );

  const pushFps = useCallback(
    (fps: number) => {
      if (typeof fps !== 'number' || !(fps > 0)) return;
      latestFpsRef.current = fps;
      const next = { ...statsRef.current, fps };
      writeStats(next);
      updateProgressState({ fpsValue: fps, fpsText: `${fps < 1 ? fps.toFixed(2) : fps.toFixed(1)} fps` });
      writeHistory(appendPoint(historyRef.current, buildHistoryPoint(fps, next, currentItemRef.current)));
    },
    [writeHistory, writeStats],
  );

  const setFrame = useCallback((frame: number) => {
    currentFrameRef.current = frame;
    setCurrentFrame(frame);
  }, []);

  const setTotal = useCallback((total: number) => {
    totalFramesRef.current = total;
    setTotalFrames(total);
  }, []);

  const setEta = useCallback((value: number | null) => {
    setEtaState(value);
    writeStats({ ...statsRef.current, eta: value });
  }, [writeStats]);

  const resetStats = useCallback(() => {
    elapsedBaseRef.current = Date.now();
    setElapsed(0);
    writeStats(EMPTY_STATS);
    setEtaState(null);
    writeHistory([zeroPoint()]);
    latestProgressRef.current = 0;
    progressCompleteAtRef.current = null;
    setProgressCompleteAt(null);
    latestFpsRef.current = 0;
    // Preview frames of the run before (a resumed item's earlier run) say nothing of this one's speed.
    frameTimestamps.length = 0;
    lastEtaUpdateRef.current = 0;
    stageRef.current = 'initializing';
    setStage('initializing');
    setStageHistory([initialStage()]);
    prevStageRef.current = 'initializing';
    setFrame(0);
    setTotal(0);
    updateProgressState({ currentFrame: 0, totalFrames: 0, runFrames: 0, progress: 0, etaText: '', fpsText: '', fpsValue: 0 });
  }, [frameTimestamps, setFrame, setTotal, writeHistory, writeStats]);

  const [trackedItem, setTrackedItem] = useState<QueueItem | null>(null);
  const setCurrentItemRef = useCallback((item: QueueItem | null) => {
    currentItemRef.current = item;
    setTrackedItem(item);
  }, []);

  const core = {
    statsRef,
    historyRef,
    currentItemRef,
    stageRef,
    latestFpsRef,
    lastEtaUpdateRef,
    totalFramesRef,
    currentFrameRef,
    elapsedBaseRef,
    writeStats,
    writeHistory,
    enterStage,
    setElapsed,
    setEtaState,
  };
  useElapsedTicker(core);
  useEtaEstimate(core);
  usePreviewFps(frameTimestamps, core);
  useFrameTotalProbe(trackedItem, setFrame, setTotal);

  return {
    stats,
    stage,
    eta,
    elapsed,
    currentFrame,
    totalFrames,
    fpsHistory,
    stageHistory,
    progressCompleteAt,
    activeMetric,
    setActiveMetric,
    pushStats,
    pushStage,
    pushFps,
    setCurrentFrame: setFrame,
    setTotalFrames: setTotal,
    setEta,
    resetStats,
    setCurrentItemRef,
    statsRef,
    currentItemRef,
    latestFpsRef,
    latestProgressRef,
    lastEtaUpdateRef,
    prevStageRef,
  };
}

