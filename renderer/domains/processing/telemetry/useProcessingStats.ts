/**
 * The statistics state of the processing view: system figures, stage, ETA,
 * elapsed time, frame counters and the FPS and stage histories, with the
 * operations the log parser and the current-item hook feed it through.
 */

import { useCallback, useEffect, useRef, useState } from 'react';
import type { QueueItem } from '../queue/types';
import { firstNumber, type MediaFacts } from '../queue/mediaFacts';
import type { StatsPatch } from './logParser';
import { getProgressState, updateProgressState } from './progressStore';
import {
  buildHistoryPoint,
  CLOUD_STAGE_ORDER,
  EMPTY_STATS,
  formatEta,
  getStageName,
  LOCAL_STAGE_ORDER,
  type ActiveMetric,
  type FpsHistoryPoint,
  type ProcessingStage,
  type StageEntry,
  type SystemStats,
} from './records';
import { mapResumeProgress } from './resumeMapping';
import { readMediaInfo } from '../../../bridge/processingCommands';

export const MAX_HISTORY = 120;
export const PREVIEW_WINDOW_MS = 10_000;
export const FPS_TICK_MS = 250;
export const HISTORY_MIN_GAP_MS = 200;
export const ELAPSED_TICK_MS = 1000;
export const ETA_TICK_MS = 1000;
export const ETA_FRESHNESS_MS = 3000;
export const FRAME_PROBE_MS = 5000;

const zeroPoint = (): FpsHistoryPoint => ({ timestamp: Date.now(), fps: 0, temp: 0, cpuUsage: 0, gpuUsage: 0, gpuMem: 0 });
const initialStage = (): StageEntry => ({ stage: 'initializing', label: 'Initializing', startTime: Date.now(), endTime: null });

function mergeStats(current: SystemStats, patch: StatsPatch, progress: number): SystemStats {
  const { cpu, gpu, ...rest } = patch;
  const next = { ...current, ...(rest as Partial<SystemStats>), progress } as SystemStats;
  if (cpu) next.cpu = { ...current.cpu, ...cpu };
  if (gpu) {
    const { memory, ...gpuRest } = gpu;
    next.gpu = { ...current.gpu, ...gpuRest, memory: { ...current.gpu.memory, ...(memory ?? {}) } };
  }
  return next;
}

function appendPoint(history: FpsHistoryPoint[], point: FpsHistoryPoint): FpsHistoryPoint[] {
  const last = history[history.length - 1];
  if (last && last.fps === point.fps && last.temp === point.temp) return history;
  return [...history, point].slice(-MAX_HISTORY);
}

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
    latestFpsRef.current = 0;
    lastEtaUpdateRef.current = 0;
    stageRef.current = 'initializing';
    setStage('initializing');
    setStageHistory([initialStage()]);
    prevStageRef.current = 'initializing';
    setFrame(0);
    setTotal(0);
    updateProgressState({ currentFrame: 0, totalFrames: 0, progress: 0, etaText: '', fpsText: '', fpsValue: 0 });
  }, [setFrame, setTotal, writeHistory, writeStats]);

  const [trackedItem, setTrackedItem] = useState<QueueItem | null>(null);
  const setCurrentItemRef = useCallback((item: QueueItem | null) => {
    currentItemRef.current = item;
    setTrackedItem(item);
  }, []);

  // Elapsed time.
  useEffect(() => {
    const timer = setInterval(() => setElapsed(Math.floor((Date.now() - elapsedBaseRef.current) / 1000)), ELAPSED_TICK_MS);
    return () => clearInterval(timer);
  }, []);

  // ETA from progress, total and FPS when the back end gives none.
  useEffect(() => {
    const timer = setInterval(() => {
      const total = getProgressState().totalFrames || totalFramesRef.current;
      const current = statsRef.current;
      const stale = Date.now() - lastEtaUpdateRef.current > ETA_FRESHNESS_MS || current.eta === null;
      if (!stale || !(current.fps > 0) || !(total > 0) || !(current.progress < 100)) return;
      const remaining = total - (current.progress / 100) * total;
      const value = remaining / current.fps;
      if (!Number.isFinite(value) || value <= 0 || value >= 1_000_000) return;
      setEtaState(value);
      writeStats({ ...statsRef.current, eta: value });
      updateProgressState({ etaText: formatEta(value) });
    }, ETA_TICK_MS);
    return () => clearInterval(timer);
  }, [writeStats]);

  // FPS from the arrival of live-preview frames.
  useEffect(() => {
    const timer = setInterval(() => {
      try {
        const now = Date.now();
        while (frameTimestamps.length > 0 && now - frameTimestamps[0]! > PREVIEW_WINDOW_MS) frameTimestamps.shift();
        const window = frameTimestamps.length === 0 ? 0 : Math.min(now - frameTimestamps[0]!, PREVIEW_WINDOW_MS);
        const count = frameTimestamps.filter((time) => now - time <= window).length;
        const previewFps = window > HISTORY_MIN_GAP_MS ? count / (window / 1000) : 0;
        if (previewFps > 0) {
          latestFpsRef.current = previewFps;
          const next = { ...statsRef.current, fps: previewFps };
          writeStats(next);
          updateProgressState({ fpsValue: previewFps, fpsText: `${previewFps.toFixed(2)} fps` });
          if (stageRef.current !== 'processing' && stageRef.current !== 'finalizing') enterStage('processing');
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
  }, [enterStage, frameTimestamps, writeHistory, writeStats]);

  // Expected frame total of the current item.
  useEffect(() => {
    const item = trackedItem;
    if (!item) return;
    let cancelled = false;
    let timer: ReturnType<typeof setInterval> | undefined;
    const probe = async () => {
      try {
        if ((item.resumeTotalFrames ?? 0) > 0) {
          updateProgressState({ totalFrames: item.resumeTotalFrames! });
          setTotal(item.resumeTotalFrames!);
        }
        if ((item.resumeFrame ?? 0) > 0) {
          updateProgressState({ currentFrame: item.resumeFrame! });
          setFrame(item.resumeFrame!);
        }
        if (getProgressState().totalFrames > 0) {
          if (timer !== undefined) clearInterval(timer);
          timer = undefined;
          return;
        }
        const facts = await readMediaInfo<MediaFacts>(item.inputVideo);
        if (cancelled) return;
        const duration = facts?.raw?.duration_seconds;
        if (typeof duration !== 'number' || !facts?.frameRate) return;
        const rate = firstNumber(facts.frameRate) ?? 30;
        const multiplier = item.type === 'interpolation' ? item.interpolationMultiplier || 2 : 1;
        const total = Math.ceil(duration * rate * multiplier);
        if (total > 0) {
          updateProgressState({ totalFrames: total });
          setTotal(total);
        }
      } catch {
        // the next probe may succeed
      }
    };
    void probe();
    timer = setInterval(() => void probe(), FRAME_PROBE_MS);
    return () => {
      cancelled = true;
      if (timer !== undefined) clearInterval(timer);
    };
  }, [trackedItem?.id, setFrame, setTotal]); // eslint-disable-line react-hooks/exhaustive-deps

  return {
    stats,
    stage,
    eta,
    elapsed,
    currentFrame,
    totalFrames,
    fpsHistory,
    stageHistory,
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

export type ProcessingStatsApi = ReturnType<typeof useProcessingStats>;
