/** Records, texts and rules shared by the processing view and its telemetry. */

import type { ProcessingStage } from '../../../bridge/records';
import type { QueueItem } from '../queue/types';
import { isMacPlatformText } from '../../../utils/platform';

export interface SystemStats {
  cpu: { usage: number; temperature: number; cores: number };
  gpu: { usage: number; temperature: number; memory: { used: number; total: number } };
  fps: number;
  progress: number;
  eta: number | null;
}

export const EMPTY_STATS: SystemStats = {
  cpu: { usage: 0, temperature: 0, cores: 0 },
  gpu: { usage: 0, temperature: 0, memory: { used: 0, total: 0 } },
  fps: 0,
  progress: 0,
  eta: null,
};

export type { CloudStage, LocalStage, ProcessingStage } from '../../../bridge/records';

export const LOCAL_STAGE_ORDER: readonly ProcessingStage[] = ['initializing', 'building', 'graphing', 'processing', 'finalizing'];
export const CLOUD_STAGE_ORDER: readonly ProcessingStage[] = [
  'preparing',
  'uploading',
  'provisioning',
  'building',
  'graphing',
  'processing',
  'finalizing',
];
export const ALL_STAGES: readonly string[] = [...new Set([...LOCAL_STAGE_ORDER, ...CLOUD_STAGE_ORDER])];

export interface QueueInfo {
  totalItems: number;
  currentIndex: number;
  completedItems: number;
  pendingItems: number;
  items: { id: string; status: string; inputVideo: string; type?: string }[];
}

export interface FpsHistoryPoint {
  timestamp: number;
  fps: number;
  temp: number;
  cpuUsage: number;
  gpuUsage: number;
  gpuMem: number;
}

export interface StageEntry {
  stage: ProcessingStage;
  label: string;
  startTime: number;
  endTime: number | null;
}

export interface CompletionInfo {
  item: QueueItem;
  /** Seconds from the first stage's start to the end of the last. */
  elapsed: number;
  /** Frames of the output file. */
  totalFrames: number;
  /** Frames this run wrote: fewer than `totalFrames` when it resumed an earlier run's output. */
  runFrames?: number;
  /** This run's frames over the time its processing stage took. */
  avgFps: number;
  outputPath: string | null;
  stageHistory: StageEntry[];
}

/** The item that just failed and why, shown where the user follows the run. */
export interface FailureInfo {
  item: QueueItem;
  message: string;
}

export type ActiveMetric = 'fps' | 'temp' | 'system';

const two = (value: number) => String(value).padStart(2, '0');

export function formatEta(seconds: number | null | undefined): string {
  if (seconds === null || seconds === undefined) return 'Calculating ETA...';
  if (seconds <= 0) return '0s';
  const total = Math.floor(seconds);
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = total % 60;
  if (h > 0) return `${h}h ${m}m ${s}s`;
  if (m > 0) return `${m}m ${s}s`;
  return `${s}s`;
}

export function formatElapsed(seconds: number): string {
  if (!(seconds > 0)) return '00:00';
  const total = Math.floor(seconds);
  const h = Math.floor(total / 3600);
  const m = Math.floor((total % 3600) / 60);
  const s = total % 60;
  return h > 0 ? `${two(h)}:${two(m)}:${two(s)}` : `${two(m)}:${two(s)}`;
}

export function getStepLabel(type: string | null | undefined): string {
  switch (type) {
    case 'interpolation':
      return 'Interpolation';
    case 'upscaling':
      return 'Upscaling';
    case 'restoration':
      return 'Restoration';
    case '':
    case null:
    case undefined:
      return 'Unknown';
    default:
      return type;
  }
}

export const isMacOSClient = isMacPlatformText;

const isAppleMlEngine = (engine: string) => ['coreml', 'mps', 'metal'].some((word) => engine.includes(word));

export function shouldLabelCpuLoadInsteadOfGpu(gpuUsage: number, isCloud: boolean, engine: string): boolean {
  if (gpuUsage > 0 || isCloud) return false;
  return isMacOSClient() || isAppleMlEngine(engine);
}

export function effectiveGpuLoadPercentForTelemetry(gpuUsage: number, cpuUsage: number, isCloud: boolean, engine: string): number {
  if (gpuUsage > 0) return gpuUsage;
  if (!isCloud && (isMacOSClient() || isAppleMlEngine(engine)) && cpuUsage > 0) return cpuUsage;
  return gpuUsage;
}

export function buildHistoryPoint(fps: number, stats: SystemStats, item: QueueItem | null | undefined): FpsHistoryPoint {
  const engine = (item?.engine ?? '').toLowerCase();
  const isCloud = item?.useModal === true;
  const gpuEngine = ['trt', 'cuda', 'dml', 'coreml'].some((word) => engine.includes(word));
  let temp = gpuEngine ? stats.gpu.temperature : stats.cpu.temperature;
  if (temp === 0) {
    const other = gpuEngine ? stats.cpu.temperature : stats.gpu.temperature;
    if (other > 0) temp = other;
  }
  const { used, total } = stats.gpu.memory;
  return {
    timestamp: Date.now(),
    fps,
    temp,
    cpuUsage: stats.cpu.usage,
    gpuUsage: effectiveGpuLoadPercentForTelemetry(stats.gpu.usage, stats.cpu.usage, isCloud, engine),
    gpuMem: total > 0 ? Math.round((used / total) * 100) : 0,
  };
}

const gpuName = (gpuType: string | null | undefined) => (gpuType ? gpuType.toUpperCase() : 'GPU');

export function getStageName(stage: ProcessingStage, isCloud: boolean, gpuType?: string | null): string {
  switch (stage) {
    case 'initializing':
      return 'Initializing';
    case 'preparing':
      return isCloud ? 'Preparing' : 'Initializing';
    case 'uploading':
      return isCloud ? 'Uploading' : 'Initializing';
    case 'provisioning':
      return isCloud ? `${gpuName(gpuType)} spin-up` : 'Initializing';
    case 'building':
      return isCloud ? 'Engine build' : 'Model build';
    case 'graphing':
      return 'Graph build';
    case 'processing':
      return 'Processing';
    case 'finalizing':
      return 'Finalizing';
    default:
      return 'Initializing';
  }
}

const grouped = (value: number) => value.toLocaleString();

/** The status line while a stop or pause of the running item is under way. */
export function stoppingMessage(kind: 'stopping' | 'pausing'): string {
  return kind === 'pausing' ? 'Pausing… the encoder finishes the frames made so far' : 'Stopping… the encoder finishes the frames made so far';
}

export function getStatusMessage(
  stage: ProcessingStage,
  isCloud: boolean,
  stats: SystemStats,
  currentFrame: number,
  totalFrames: number,
  gpuType?: string | null,
): string {
  const fps = stats.fps;
  if (!isCloud) {
    switch (stage) {
      case 'initializing':
        return 'Loading AI model and preparing runtime environment...';
      case 'building':
        return 'Optimizing neural network for your hardware (first run may take a few minutes)...';
      case 'graphing':
        return 'Building multi-pass processing graph...';
      case 'processing':
        if (fps > 0 && totalFrames > 0)
          return `Processing frame ${grouped(currentFrame)} of ${grouped(totalFrames)} at ${fps.toFixed(1)} FPS`;
        if (fps > 0) return `Processing at ${fps.toFixed(1)} FPS`;
        return 'Processing frames...';
      case 'finalizing':
        return 'Encoding final output...';
      default:
        return 'Initializing...';
    }
  }
  switch (stage) {
    case 'preparing':
      return 'Preparing cloud job...';
    case 'uploading':
      return 'Uploading video to cloud servers...';
    case 'provisioning':
      return `Spinning up ${gpuName(gpuType)} container on Modal...`;
    case 'building':
      return 'Building TensorRT engine on cloud...';
    case 'graphing':
      return 'Building multi-pass VapourSynth graph...';
    case 'processing':
      if (fps > 0 && totalFrames > 0)
        return `Cloud GPU processing frame ${grouped(currentFrame)} of ${grouped(totalFrames)} at ${fps.toFixed(1)} FPS`;
      if (fps > 0) return `Cloud GPU processing at ${fps.toFixed(1)} FPS`;
      return 'Cloud GPU is processing frames...';
    case 'finalizing':
      return 'Downloading and saving processed video...';
    default:
      return 'Preparing cloud processing...';
  }
}
