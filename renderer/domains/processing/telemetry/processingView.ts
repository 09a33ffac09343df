/** Rules of the processing page that do not need React. */

import type { FpsHistoryPoint, ProcessingStage, StageEntry } from './records';
import { formatElapsed, getStepLabel } from './records';

export const PRE_PROCESSING_STAGES: readonly string[] = ['initializing', 'building', 'graphing', 'preparing', 'uploading', 'provisioning'];

export function isPreProcessing(stage: ProcessingStage): boolean {
  return PRE_PROCESSING_STAGES.includes(stage);
}

/** Step labels of the header chips: the telemetry's step names, with "Downscale" for the pass resize. */
export function pipelineStepLabel(type: string | null | undefined): string {
  return type === 'pass_resize' ? 'Downscale' : getStepLabel(type);
}

export function formatFps(fps: number): string {
  return fps > 0 && fps < 1 ? fps.toFixed(2) : fps.toFixed(1);
}

const clampPercent = (value: number) => (Number.isFinite(value) ? Math.min(100, Math.max(0, value)) : 0);

export function chartHistory(history: readonly FpsHistoryPoint[]): FpsHistoryPoint[] {
  return history.map((point) => ({
    ...point,
    cpuUsage: clampPercent(point.cpuUsage),
    gpuUsage: clampPercent(point.gpuUsage),
    gpuMem: clampPercent(point.gpuMem),
  }));
}

/** Duration of a timeline segment: "850ms", "4.2s", "2m 5s", "3m". */
export function formatSegmentDuration(ms: number): string {
  if (ms < 1000) return `${Math.round(ms)}ms`;
  if (ms < 60_000) return `${(ms / 1000).toFixed(1)}s`;
  const seconds = Math.floor(ms / 1000);
  const minutes = Math.floor(seconds / 60);
  const rest = seconds % 60;
  return rest === 0 ? `${minutes}m` : `${minutes}m ${rest}s`;
}

export interface StripSegment {
  entry: StageEntry;
  start: number;
  end: number;
  duration: number;
  weight: number;
  open: boolean;
}

export interface StripLayout {
  segments: StripSegment[];
  endTime: number;
  finished: boolean;
}

/**
 * Segments of the execution strip; at 100 % the strip stops growing even with an open entry. It
 * stops at the latest end or start of an entry, or later at `completeAt` (when the progress reached
 * 100), so that a stage still open then keeps the time it ran.
 */
export function layoutExecutionStrip(entries: readonly StageEntry[], progress: number, now = Date.now(), completeAt: number | null = null): StripLayout | null {
  if (entries.length === 0) return null;
  const frozen = progress >= 100;
  const latest = Math.max(...entries.map((entry) => entry.endTime ?? entry.startTime));
  const freeze = frozen ? Math.max(latest, Math.min(completeAt ?? latest, now)) : now;
  const first = entries[0]!.startTime;
  const total = Math.max(freeze - first, 1);
  const segments = entries.map((entry) => {
    const end = entry.endTime ?? Math.max(freeze, entry.startTime);
    const duration = end - entry.startTime;
    return { entry, start: entry.startTime, end, duration, weight: Math.max(duration / total, 0.01), open: entry.endTime === null };
  });
  const last = segments[segments.length - 1]!;
  return { segments, endTime: last.end, finished: entries.every((entry) => entry.endTime !== null) };
}

/** Value range of a small trend chart: min and max widened by 12 %, or the value ± max(5 %, 1). */
export function trendRange(values: readonly number[]): [number, number] | null {
  const finite = values.filter((value) => Number.isFinite(value));
  if (finite.length < 2) return null;
  const min = Math.min(...finite);
  const max = Math.max(...finite);
  if (min === max) {
    const pad = Math.max(Math.abs(min) * 0.05, 1);
    return [min - pad, max + pad];
  }
  const pad = (max - min) * 0.12;
  return [min - pad, max + pad];
}

export type RowState = 'active' | 'done' | 'waiting';

export interface StageRow {
  stage: ProcessingStage;
  title: string;
  state: RowState;
  description: string;
  detail?: string;
}

interface RowTexts {
  stage: ProcessingStage;
  title: string;
  active: string;
  done: string;
  waiting: string;
}

function localRows(fps: number): RowTexts[] {
  return [
    { stage: 'initializing', title: 'Initializing Engine', active: 'Loading AI model and preparing runtime...', done: 'Engine loaded', waiting: 'Waiting' },
    {
      stage: 'building',
      title: 'Building Models',
      active: 'Optimizing neural network for your GPU (first run may take a few minutes)...',
      done: 'Model optimization complete',
      waiting: 'Waiting',
    },
    { stage: 'graphing', title: 'Building Graph', active: 'Building multi-pass graph nodes before first frame...', done: 'Graph build complete', waiting: 'Waiting' },
    {
      stage: 'processing',
      title: 'Processing Frames',
      active: fps > 0 ? `Processing at ${fps.toFixed(1)} FPS` : 'Processing frames...',
      done: 'Frame processing complete',
      waiting: 'Waiting to start',
    },
    { stage: 'finalizing', title: 'Finalizing', active: 'Encoding final output...', done: 'Complete', waiting: 'Waiting' },
  ];
}

function cloudRows(fps: number, gpuType: string): RowTexts[] {
  return [
    { stage: 'preparing', title: 'Preparing Job', active: 'Preparing the cloud job...', done: 'Job prepared', waiting: 'Waiting' },
    { stage: 'uploading', title: 'Uploading Video', active: 'Sending video to cloud servers...', done: 'Upload complete', waiting: 'Waiting' },
    { stage: 'provisioning', title: `Spinning Up ${gpuType.toUpperCase()} GPU`, active: 'Provisioning GPU container...', done: 'Container ready', waiting: 'Waiting' },
    { stage: 'building', title: 'Building Engine', active: 'Building TensorRT engine on cloud...', done: 'Engine ready', waiting: 'Waiting' },
    { stage: 'graphing', title: 'Building Graph', active: 'Building multi-pass graph before cloud frame execution...', done: 'Graph build complete', waiting: 'Waiting' },
    {
      stage: 'processing',
      title: 'Processing Frames',
      active: fps > 0 ? `Processing at ${fps.toFixed(1)} FPS` : 'Cloud GPU processing...',
      done: 'Processing complete',
      waiting: 'Waiting',
    },
    { stage: 'finalizing', title: 'Finalizing', active: 'Finalizing processed video...', done: 'Complete', waiting: 'Waiting' },
  ];
}

/** The rows of the stage timeline; the graph row only once a graph stage was seen. */
export function stageRows(options: {
  stage: ProcessingStage;
  isCloud: boolean;
  fps: number;
  gpuType: string;
  stageHistory: readonly StageEntry[];
  now?: number;
}): StageRow[] {
  const { stage, isCloud, fps, gpuType, stageHistory } = options;
  const now = options.now ?? Date.now();
  const showGraph = stage === 'graphing' || stageHistory.some((entry) => entry.stage === 'graphing');
  const rows = (isCloud ? cloudRows(fps, gpuType) : localRows(fps)).filter((row) => row.stage !== 'graphing' || showGraph);
  const order = rows.map((row) => row.stage);
  const currentIndex = order.indexOf(stage);
  const pre = isPreProcessing(stage);
  return rows.map((row, index) => {
    const state: RowState = row.stage === stage ? 'active' : currentIndex >= 0 && index < currentIndex ? 'done' : 'waiting';
    const result: StageRow = {
      stage: row.stage,
      title: row.title,
      state,
      description: state === 'active' ? row.active : state === 'done' ? row.done : row.waiting,
    };
    if (!pre) {
      const entry = [...stageHistory].reverse().find((candidate) => candidate.stage === row.stage);
      if (state === 'active') result.detail = entry ? `Running ${formatElapsed((now - entry.startTime) / 1000)}` : 'Running';
      else if (state === 'done') {
        result.detail = entry && entry.endTime !== null ? `Done in ${formatElapsed((entry.endTime - entry.startTime) / 1000)}` : 'Completed';
      }
    }
    return result;
  });
}

/** The input file's name for the completed view. */
export function inputFileName(path: string | null | undefined): string {
  const parts = (path ?? '').replace(/\\/g, '/').split('/');
  return parts[parts.length - 1] || 'Unknown';
}
