/** Pure steps of the processing statistics: merging a stats patch and growing the FPS history. */

import type { StatsPatch } from './logParser';
import type { FpsHistoryPoint, StageEntry, SystemStats } from './records';

export const MAX_HISTORY = 120;

export const zeroPoint = (): FpsHistoryPoint => ({ timestamp: Date.now(), fps: 0, temp: 0, cpuUsage: 0, gpuUsage: 0, gpuMem: 0 });
export const initialStage = (): StageEntry => ({ stage: 'initializing', label: 'Initializing', startTime: Date.now(), endTime: null });

export function mergeStats(current: SystemStats, patch: StatsPatch, progress: number): SystemStats {
  const { cpu, gpu, ...rest } = patch;
  const next = { ...current, ...(rest as Partial<SystemStats>), progress } as SystemStats;
  if (cpu) next.cpu = { ...current.cpu, ...cpu };
  if (gpu) {
    const { memory, ...gpuRest } = gpu;
    next.gpu = { ...current.gpu, ...gpuRest, memory: { ...current.gpu.memory, ...(memory ?? {}) } };
  }
  return next;
}

export function appendPoint(history: FpsHistoryPoint[], point: FpsHistoryPoint): FpsHistoryPoint[] {
  const last = history[history.length - 1];
  if (last && last.fps === point.fps && last.temp === point.temp) return history;
  return [...history, point].slice(-MAX_HISTORY);
}

