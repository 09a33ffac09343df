/**
 * Which statistics figures were measured. The statistics monitor reads NVIDIA GPUs only; on a
 * machine without one the GPU figures stay at zero, which the system cards and the chart must not
 * show as a reading. A machine without sensors reports a temperature of 0.
 */

import type { GpuState } from '../../gpu/gpuStore';
import type { FpsHistoryPoint, SystemStats } from './records';

/** Whether the statistics hold a reading of the GPU, which tells a GPU that is measured from one that is not. */
export const gpuReadingIn = (stats: SystemStats) => stats.gpu.usage > 0 || stats.gpu.memory.total > 0;

/**
 * What to say instead of the GPU figures, or null when they are measured: a cloud run and a GPU
 * that gave a reading are measured; otherwise an NVIDIA GPU is, and any other machine is not.
 */
export function gpuNotMeasured(gpu: Pick<GpuState, 'adapters' | 'hasNVIDIA'>, stats: SystemStats, history: readonly FpsHistoryPoint[], isCloud: boolean): string | null {
  if (isCloud || gpu.hasNVIDIA) return null;
  if (gpuReadingIn(stats) || history.some((point) => point.gpuMem > 0)) return null;
  if (gpu.adapters === 0) return 'No GPU detected';
  return 'GPU not measured';
}

/** Whether any temperature reading came in. */
export const temperatureMeasured = (temperature: number, history: readonly FpsHistoryPoint[]) => temperature > 0 || history.some((point) => point.temp > 0);
