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

type Ref<T> = { current: T };

/** The frame the run is at and the frames it will make, as state and as refs for the timers. */
function useFrameCounters() {
  const [currentFrame, setCurrentFrame] = useState(0);
  const [totalFrames, setTotalFrames] = useState(0);
  const currentFrameRef = useRef(0);
  const totalFramesRef = useRef(0);

  const setFrame = useCallback((frame: number) => {
    currentFrameRef.current = frame;
    setCurrentFrame(frame);
  }, []);

  const setTotal = useCallback((total: number) => {
    totalFramesRef.current = total;
    setTotalFrames(total);
  }, []);

  return { currentFrame, totalFrames, currentFrameRef, totalFramesRef, setFrame, setTotal };
}

/** The system figures, the ETA, the FPS history and when the progress first reached 100. */
function useFigures(currentItemRef: Ref<QueueItem | null>) {
  const [stats, setStats] = useState<SystemStats>(EMPTY_STATS);
  const [eta, setEtaState] = useState<number | null>(null);
  const [fpsHistory, setFpsHistory] = useState<FpsHistoryPoint[]>(() => [zeroPoint()]);
  // When the progress first reached 100 for this item: the execution strip stops growing there.
  const [progressCompleteAt, setProgressCompleteAt] = useState<number | null>(null);

  const statsRef = useRef<SystemStats>(EMPTY_STATS);
  const historyRef = useRef<FpsHistoryPoint[]>(fpsHistory);
  const latestFpsRef = useRef(0);
  const latestProgressRef = useRef(0);
  const progressCompleteAtRef = useRef<number | null>(null);

  const writeStats = useCallback((next: SystemStats) => {
    statsRef.current = next;
    setStats(next);
  }, []);

  const writeHistory = useCallback((next: FpsHistoryPoint[]) => {
    historyRef.current = next;
    setFpsHistory(next);
  }, []);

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
    [currentItemRef, writeStats],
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
    [currentItemRef, writeHistory, writeStats],
  );

  const setEta = useCallback(
    (value: number | null) => {
      setEtaState(value);
      writeStats({ ...statsRef.current, eta: value });
    },
    [writeStats],
  );

  const resetFigures = useCallback(() => {
    writeStats(EMPTY_STATS);
    setEtaState(null);
    writeHistory([zeroPoint()]);
    latestProgressRef.current = 0;
    progressCompleteAtRef.current = null;
    setProgressCompleteAt(null);
    latestFpsRef.current = 0;
  }, [writeHistory, writeStats]);

  return {
    stats, eta, fpsHistory, progressCompleteAt,
    statsRef, historyRef, latestFpsRef, latestProgressRef,
    writeStats, writeHistory, setEtaState, pushStats, pushFps, setEta, resetFigures,
  };
}

/**
 * The stage and its history. A stage earlier in the run's order than the current one is taken
 * only at a pipeline step's start (nothing made yet), where the next step begins over.
 */
function useStageTrack(currentItemRef: Ref<QueueItem | null>, progressOf: () => number, frameOf: () => number) {
  const [stage, setStage] = useState<ProcessingStage>('initializing');
  const [stageHistory, setStageHistory] = useState<StageEntry[]>(() => [initialStage()]);
  const prevStageRef = useRef<ProcessingStage>('initializing');
  const stageRef = useRef<ProcessingStage>('initializing');

  const isCloud = useCallback(() => currentItemRef.current?.useModal === true, [currentItemRef]);

  const enterStage = useCallback(
    (next: ProcessingStage) => {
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
    },
    [currentItemRef, isCloud],
  );

  const pushStage = useCallback(
    (next: ProcessingStage) => {
      const current = stageRef.current;
      if (next === current) return;
      const order = isCloud() ? CLOUD_STAGE_ORDER : LOCAL_STAGE_ORDER;
      const from = order.indexOf(current);
      const to = order.indexOf(next);
      let take = from < 0 || to < 0 || next === 'finalizing' || to > from;
      if (!take && currentItemRef.current?.isPipeline) take = progressOf() <= 1 && frameOf() <= 1 && next !== 'processing';
      if (take) enterStage(next);
    },
    [currentItemRef, enterStage, frameOf, isCloud, progressOf],
  );

  const resetStage = useCallback(() => {
    stageRef.current = 'initializing';
    setStage('initializing');
    setStageHistory([initialStage()]);
    prevStageRef.current = 'initializing';
  }, []);

  return { stage, stageHistory, stageRef, prevStageRef, enterStage, pushStage, resetStage };
}

export function useProcessingStats(frameTimestamps: number[]) {
  const [elapsed, setElapsed] = useState(0);
  const [activeMetric, setActiveMetric] = useState<ActiveMetric>('fps');
  const [trackedItem, setTrackedItem] = useState<QueueItem | null>(null);
  const currentItemRef = useRef<QueueItem | null>(null);
  const lastEtaUpdateRef = useRef(0);
  const elapsedBaseRef = useRef(Date.now());

  const frames = useFrameCounters();
  const figures = useFigures(currentItemRef);
  const { statsRef, latestProgressRef } = figures;
  const progressOf = useCallback(() => Math.max(latestProgressRef.current, statsRef.current.progress), [latestProgressRef, statsRef]);
  const { currentFrameRef } = frames;
  const frameOf = useCallback(() => currentFrameRef.current, [currentFrameRef]);
  const stages = useStageTrack(currentItemRef, progressOf, frameOf);

  const { setFrame, setTotal } = frames;
  const { resetFigures } = figures;
  const { resetStage } = stages;
  const resetStats = useCallback(() => {
    elapsedBaseRef.current = Date.now();
    setElapsed(0);
    resetFigures();
    // Preview frames of the run before (a resumed item's earlier run) say nothing of this one's speed.
    frameTimestamps.length = 0;
    lastEtaUpdateRef.current = 0;
    resetStage();
    setFrame(0);
    setTotal(0);
    updateProgressState({ currentFrame: 0, totalFrames: 0, runFrames: 0, progress: 0, etaText: '', fpsText: '', fpsValue: 0 });
  }, [frameTimestamps, resetFigures, resetStage, setFrame, setTotal]);

  const setCurrentItemRef = useCallback((item: QueueItem | null) => {
    currentItemRef.current = item;
    // The frame-total probe follows the item, not its updates: a queue update moving the running
    // item's progress draws nothing again.
    setTrackedItem((tracked) => (tracked !== null && item !== null && tracked.id === item.id ? tracked : item));
  }, []);

  const core = {
    statsRef,
    historyRef: figures.historyRef,
    currentItemRef,
    stageRef: stages.stageRef,
    latestFpsRef: figures.latestFpsRef,
    lastEtaUpdateRef,
    totalFramesRef: frames.totalFramesRef,
    currentFrameRef,
    elapsedBaseRef,
    writeStats: figures.writeStats,
    writeHistory: figures.writeHistory,
    enterStage: stages.enterStage,
    setElapsed,
    setEtaState: figures.setEtaState,
  };
  useElapsedTicker(core);
  useEtaEstimate(core);
  usePreviewFps(frameTimestamps, core);
  useFrameTotalProbe(trackedItem, setFrame, setTotal);

  return {
    stats: figures.stats,
    stage: stages.stage,
    eta: figures.eta,
    elapsed,
    currentFrame: frames.currentFrame,
    totalFrames: frames.totalFrames,
    fpsHistory: figures.fpsHistory,
    stageHistory: stages.stageHistory,
    progressCompleteAt: figures.progressCompleteAt,
    activeMetric,
    setActiveMetric,
    pushStats: figures.pushStats,
    pushStage: stages.pushStage,
    pushFps: figures.pushFps,
    setCurrentFrame: setFrame,
    setTotalFrames: setTotal,
    setEta: figures.setEta,
    resetStats,
    setCurrentItemRef,
    statsRef,
    currentItemRef,
    latestFpsRef: figures.latestFpsRef,
    latestProgressRef,
    lastEtaUpdateRef,
    prevStageRef: stages.prevStageRef,
  };
}
