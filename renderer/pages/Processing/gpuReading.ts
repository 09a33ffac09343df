/**
 * Whether the statistics monitor measures a GPU on this machine. It reads NVIDIA GPUs only; on a
 * machine without one the GPU figures stay at zero, which the system cards and the chart must not
 * show as a reading.
 */

import { useEffect, useState } from 'react';
import { getHardwareInfo } from '../../frontendCommandBridge';
import type { FpsHistoryPoint, SystemStats } from '../../domains/processing/telemetry/records';

export interface GpuPresence {
  /** Adapters the hardware record lists; null until it is known. */
  adapters: number | null;
  nvidia: boolean;
}

/** The adapters of a hardware record (its "gpu" list), by vendor text. */
export function gpuPresenceOf(info: unknown): GpuPresence {
  const list = info && typeof info === 'object' && Array.isArray((info as { gpu?: unknown }).gpu) ? (info as { gpu: unknown[] }).gpu : null;
  if (!list) return { adapters: null, nvidia: false };
  const vendors = list.map((entry) => (entry && typeof entry === 'object' && typeof (entry as { vendor?: unknown }).vendor === 'string' ? (entry as { vendor: string }).vendor : ''));
  return { adapters: list.length, nvidia: vendors.some((vendor) => vendor.toUpperCase().includes('NVIDIA')) };
}

let asked: Promise<GpuPresence> | null = null;

/** The machine's GPUs, asked of the back end once per page life. */
export function useGpuPresence(): GpuPresence {
  const [presence, setPresence] = useState<GpuPresence>({ adapters: null, nvidia: false });
  useEffect(() => {
    let live = true;
    asked ??= getHardwareInfo().then(gpuPresenceOf, () => ({ adapters: null, nvidia: false }));
    void asked.then((answer) => {
      if (live) setPresence(answer);
    });
    return () => {
      live = false;
    };
  }, []);
  return presence;
}

/**
 * What to say instead of the GPU figures, or null when they are measured: a cloud run and a GPU
 * that gave a reading are measured; otherwise an NVIDIA GPU is, and any other machine is not.
 */
export function gpuNotMeasured(presence: GpuPresence, stats: SystemStats, history: readonly FpsHistoryPoint[], isCloud: boolean): string | null {
  if (isCloud || presence.nvidia) return null;
  if (stats.gpu.usage > 0 || stats.gpu.memory.total > 0 || history.some((point) => point.gpuMem > 0)) return null;
  if (presence.adapters === 0) return 'No GPU detected';
  return 'GPU not measured';
}

/** Whether any temperature reading came in (a machine without sensors reports 0). */
export const temperatureMeasured = (temperature: number, history: readonly FpsHistoryPoint[]) => temperature > 0 || history.some((point) => point.temp > 0);
