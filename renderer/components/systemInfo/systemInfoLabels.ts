/** The texts of the system-information rows and limit hints, from the back end's machine records. */

import type { GpuMemoryInfo } from '../../bridge/records';

export interface SystemInfoLabels {
  os: string;
  cpu: string;
  gpu: string;
  memory: string;
}

export const LOADING_LABELS: SystemInfoLabels = { os: 'Loading...', cpu: 'Loading...', gpu: 'Loading...', memory: 'Loading...' };

interface CpuRecord {
  model?: unknown;
  cores?: unknown;
  threads?: unknown;
}
interface MemoryRecord {
  total?: unknown;
  available?: unknown;
}
export interface GpuRecord {
  name?: unknown;
  vendor?: unknown;
  vram_mb?: unknown;
}

const BYTES_PER_GB = 1024 * 1024 * 1024;
const BYTES_PER_MB = 1024 * 1024;

const record = (value: unknown): Record<string, unknown> | undefined =>
  value && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : undefined;
const num = (value: unknown): number => (typeof value === 'number' && Number.isFinite(value) ? value : 0);

export function gpuList(hardware: unknown): GpuRecord[] {
  const list = record(hardware)?.gpu;
  return Array.isArray(list) ? list.map((entry) => record(entry) ?? {}) : [];
}

export function gbText(bytes: number): string {
  return `${(bytes / BYTES_PER_GB).toFixed(1)} GB`;
}

export function cpuLabel(hardware: unknown): string {
  const cpu = record(record(hardware)?.cpu) as CpuRecord | undefined;
  if (!cpu || typeof cpu.model !== 'string' || cpu.model === '') return 'Unknown';
  return `${cpu.model} (${num(cpu.cores)}C / ${num(cpu.threads)}T)`;
}

export function memoryLabel(hardware: unknown): string {
  const memory = record(record(hardware)?.memory) as MemoryRecord | undefined;
  if (!memory) return 'Unknown';
  return `${gbText(num(memory.total))} total, ${gbText(num(memory.available))} available`;
}

export function gpuLabel(hardware: unknown): string {
  const names = gpuList(hardware).map((gpu) => (typeof gpu.name === 'string' ? gpu.name : ''));
  return names.length === 0 ? 'Not detected' : names.join(', ');
}

export function osLabel(system: unknown): string {
  const platform = record(system)?.platform;
  return typeof platform === 'string' && platform !== '' ? platform : 'Unknown';
}

/** Total memory in MiB, or nothing when the record has no total. */
export function totalRamMbOf(hardware: unknown): number | undefined {
  const total = num(record(record(hardware)?.memory)?.total);
  return total === 0 ? undefined : Math.round(total / BYTES_PER_MB);
}

/** GPU memory taken from the first adapter, when its memory size is known. */
export function gpuMemoryFromAdapters(hardware: unknown): GpuMemoryInfo | undefined {
  const first = gpuList(hardware)[0];
  const vram = first ? num(first.vram_mb) : 0;
  if (!first || vram === 0) return undefined;
  return { total_mb: vram, available_mb: vram, vendor: typeof first.vendor === 'string' ? first.vendor : '' };
}

export function gpuMemoryText(info: GpuMemoryInfo): string {
  return info.total_mb >= 1024 ? `${(info.total_mb / 1024).toFixed(1)} GB` : `${info.total_mb} MB`;
}

export function vramLimitHint(info: GpuMemoryInfo | undefined): string {
  return info
    ? `Detected: ${info.vendor} — ${info.total_mb} MB`
    : 'GPU memory information not available — limit is applied as a percentage';
}

export function ramLimitHint(totalRamMb: number): string {
  return totalRamMb > 0 ? ` — System total: ${(totalRamMb / 1024).toFixed(1)} GB` : '';
}
