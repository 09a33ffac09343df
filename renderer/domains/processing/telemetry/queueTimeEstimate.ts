/** How long a pending queue item will take, from the benchmarks of its model on this machine. */

import type { QueueItem } from '../queue/types';
import { passResizeResolution } from '../runner/frameSize';
import { getUpscaleCascadePasses } from '../runner/neighbours';
import { estimateProcessingTime, getEstimate } from './benchmarkStore';
import { cloudBenchmarkLink } from './cloudBenchmarkLink';

export interface QueueTimeEstimate {
  seconds: number;
  reliable: boolean;
  avgFps: number;
}

const DEFAULT_FPS = 30;
const DEFAULT_RESOLUTION = '1920x1080';

/** Empty: "1920x1080"; a width-by-height pair: "WxH"; else without white space, case kept. */
export function normalizeEstimateResolution(dimensions: string | null | undefined): string {
  if (!dimensions || dimensions.trim() === '') return DEFAULT_RESOLUTION;
  const pair = /(\d+)\s*[xX]\s*(\d+)/.exec(dimensions);
  if (pair) return `${pair[1]}x${pair[2]}`;
  return dimensions.replace(/\s+/g, '');
}

/** Frames of the source (or of its edited cut): ceiling(duration × fps). */
export function baseFrameCount(item: QueueItem): number {
  const fps = item.fps || DEFAULT_FPS;
  let duration = 0;
  if (item.editedSegments && item.editedSegments.length > 0) {
    duration = item.editedSegments.reduce((sum, segment) => {
      if (!Number.isFinite(segment.startTime) || !Number.isFinite(segment.endTime)) return sum;
      return sum + Math.max(0, segment.endTime - segment.startTime);
    }, 0);
  }
  if (!(duration > 0)) duration = item.duration ?? 0;
  if (!(duration > 0)) return 0;
  return Math.ceil(duration * fps);
}

async function stepEstimate(
  modelId: string | undefined,
  backend: string,
  resolution: string,
  frames: number,
  cloud: boolean,
  gpuType: string,
): Promise<QueueTimeEstimate | undefined> {
  if (!modelId || !(frames > 0)) return undefined;
  if (cloud) {
    const source = cloudBenchmarkLink.get().source;
    if (source) {
      try {
        const benchmark = await source.getCloudBenchmark(modelId, gpuType, resolution);
        const seconds = benchmark ? source.estimateCloudProcessingTime(benchmark.avgFps, frames) : undefined;
        if (benchmark && typeof seconds === 'number') return { seconds, reliable: true, avgFps: benchmark.avgFps };
      } catch (error) {
        console.error('[estimateQueueItemTime] Cloud benchmark lookup failed:', error);
      }
    }
    const local = estimateProcessingTime(modelId, resolution, backend, frames);
    if (!local) return undefined;
    return { seconds: local.seconds, reliable: false, avgFps: getEstimate(modelId, resolution, backend)?.avgFps ?? 0 };
  }
  const local = estimateProcessingTime(modelId, resolution, backend, frames);
  if (!local) return undefined;
  return { seconds: local.seconds, reliable: local.reliable, avgFps: getEstimate(modelId, resolution, backend)?.avgFps ?? 0 };
}

function scaleResolution(resolution: string, scale: string | undefined): string {
  const pair = /^(\d+)x(\d+)$/.exec(resolution);
  if (!pair) return resolution;
  const value = Number(String(scale ?? '').toLowerCase().trim().replace(/x$/, ''));
  const m = Number.isFinite(value) && value > 0 ? value : 1;
  return `${Math.max(1, Math.round(Number(pair[1]) * m))}x${Math.max(1, Math.round(Number(pair[2]) * m))}`;
}

async function pipelineEstimate(item: QueueItem): Promise<QueueTimeEstimate | undefined> {
  const steps = item.pipelineSteps ?? [];
  let frames = baseFrameCount(item);
  if (steps.length === 0 || frames === 0) return undefined;
  let resolution = normalizeEstimateResolution(item.dimensions);
  let totalSeconds = 0;
  let totalFrames = 0;
  let reliable = true;
  for (const step of steps) {
    if (step.type === 'pass_resize') {
      if (typeof step.passResizeLongestEdge === 'number' && step.passResizeLongestEdge >= 64) {
        resolution = passResizeResolution(resolution, step.passResizeLongestEdge);
      }
      continue;
    }
    const modelId = step.model || step.engine;
    if (!modelId) return undefined;
    const stepFrames = step.type === 'interpolation' ? Math.ceil(frames * (step.interpolationMultiplier || 2)) : frames;
    const cloud = step.useModal ?? item.useModal ?? false;
    const gpuType = step.gpuType || item.gpuType || 'l40s';
    const backend = step.backend || item.backend || 'unknown';
    const estimate = await stepEstimate(modelId, backend, resolution, stepFrames, cloud, gpuType);
    if (!estimate) return undefined;
    let seconds = estimate.seconds;
    if (step.type === 'upscaling') seconds *= getUpscaleCascadePasses(modelId, step.scale || '2x');
    totalSeconds += seconds;
    totalFrames += stepFrames;
    reliable = reliable && estimate.reliable;
    if (step.type === 'interpolation') frames = stepFrames;
    if (step.type === 'upscaling') resolution = scaleResolution(resolution, step.scale);
  }
  if (!(totalSeconds > 0) || !(totalFrames > 0)) return undefined;
  return { seconds: totalSeconds, reliable, avgFps: totalFrames / totalSeconds };
}

export async function estimateQueueItemTime(item: QueueItem): Promise<QueueTimeEstimate | undefined> {
  if (item.status !== 'pending') return undefined;
  if (item.isPipeline) return pipelineEstimate(item);
  const modelId = item.model || item.engine;
  let frames = baseFrameCount(item);
  if (frames === 0 || !modelId) return undefined;
  if (item.type === 'interpolation') frames = Math.ceil(frames * (item.interpolationMultiplier || 2));
  const estimate = await stepEstimate(
    modelId,
    item.backend || 'unknown',
    normalizeEstimateResolution(item.dimensions),
    frames,
    item.useModal === true,
    item.gpuType || 'l40s',
  );
  if (!estimate) return undefined;
  if (item.type === 'upscaling') {
    const passes = getUpscaleCascadePasses(modelId, item.scale || '2x');
    if (passes > 1) return { ...estimate, seconds: estimate.seconds * passes, avgFps: estimate.avgFps / passes };
  }
  return estimate;
}
