/**
 * How fast each model ran on this machine: the trimmed average of the last
 * recorded runs per model, resolution and backend, kept in web storage.
 */

import { createStore } from '../../../utils/createStore';

export interface BenchmarkEntry {
  modelId: string;
  engine: string;
  resolution: string;
  backend: string;
  fpsSamples: number[];
  avgFps: number;
  runCount: number;
  lastUpdated: number;
  lastUploadedRunCount: number;
}

export interface BenchmarkState {
  entries: Record<string, BenchmarkEntry>;
  hardwareFingerprint: string;
}

export const BENCHMARK_STORAGE_KEY = 'tavro-benchmarks';
export const MAX_SAMPLES = 20;
export const TRIM_FRACTION = 0.1;
export const RELIABLE_RUNS = 3;

const benchmarkStore = createStore<BenchmarkState>({ entries: {}, hardwareFingerprint: '' }, { storageKey: BENCHMARK_STORAGE_KEY });

export const getBenchmarkState = (): BenchmarkState => benchmarkStore.get();
export const setHardwareFingerprint = (fingerprint: string): void => benchmarkStore.update({ hardwareFingerprint: fingerprint });
export const resetBenchmarks = (): void => benchmarkStore.reset();

const normalizeModel = (model: string) => model.trim() || 'unknown';
const normalizeBackend = (backend: string) => backend.trim().toLowerCase() || 'unknown';

export function normalizeResolution(resolution: string): string {
  if (resolution.trim() === '') return '1920x1080';
  const pair = /(\d+)\s*[xX]\s*(\d+)/.exec(resolution);
  if (pair) return `${pair[1]}x${pair[2]}`;
  return resolution.replace(/\s+/g, '').toLowerCase();
}

export function makeBenchmarkKey(modelId: string, resolution: string, backend: string): string {
  return `${normalizeModel(modelId)}_${normalizeResolution(resolution)}_${normalizeBackend(backend)}`;
}

/** Mean after dropping a tenth (at least one) of the samples from each end; one or two samples are averaged. */
export function trimmedMean(samples: readonly number[]): number {
  if (samples.length === 0) return 0;
  if (samples.length <= 2) return samples.reduce((sum, value) => sum + value, 0) / samples.length;
  const sorted = [...samples].sort((a, b) => a - b);
  const trim = Math.max(1, Math.floor(sorted.length * TRIM_FRACTION));
  const kept = sorted.slice(trim, sorted.length - trim);
  if (kept.length === 0) return sorted[Math.floor(sorted.length / 2)]!;
  return kept.reduce((sum, value) => sum + value, 0) / kept.length;
}

function findEntry(modelId: string, resolution: string, backend: string): [string, BenchmarkEntry] | undefined {
  const { entries } = benchmarkStore.get();
  const key = makeBenchmarkKey(modelId, resolution, backend);
  if (entries[key]) return [key, entries[key]];
  const model = normalizeModel(modelId);
  const res = normalizeResolution(resolution);
  const back = normalizeBackend(backend);
  return Object.entries(entries).find(
    ([, entry]) =>
      normalizeModel(entry.modelId) === model &&
      normalizeResolution(entry.resolution) === res &&
      normalizeBackend(entry.backend) === back,
  );
}

export function recordRun(modelId: string, engine: string, resolution: string, backend: string, fps: number): void {
  if (typeof fps !== 'number' || !(fps > 0)) return;
  const key = makeBenchmarkKey(modelId, resolution, backend);
  const { entries } = benchmarkStore.get();
  const existing = entries[key];
  const samples = [...(existing?.fpsSamples ?? []), fps].slice(-MAX_SAMPLES);
  const entry: BenchmarkEntry = {
    modelId: normalizeModel(modelId),
    engine,
    resolution: normalizeResolution(resolution),
    backend: normalizeBackend(backend),
    fpsSamples: samples,
    avgFps: trimmedMean(samples),
    runCount: (existing?.runCount ?? 0) + 1,
    lastUpdated: Date.now(),
    lastUploadedRunCount: existing?.lastUploadedRunCount ?? 0,
  };
  benchmarkStore.update({ entries: { ...entries, [key]: entry } });
}

export interface BenchmarkEstimate {
  avgFps: number;
  runCount: number;
  reliable: boolean;
}

export function getEstimate(modelId: string, resolution: string, backend: string): BenchmarkEstimate | undefined {
  const found = findEntry(modelId, resolution, backend);
  if (!found || found[1].runCount === 0) return undefined;
  const { avgFps, runCount } = found[1];
  return { avgFps, runCount, reliable: runCount >= RELIABLE_RUNS };
}

export function estimateProcessingTime(
  modelId: string,
  resolution: string,
  backend: string,
  totalFrames: number,
): { seconds: number; reliable: boolean } | undefined {
  const estimate = getEstimate(modelId, resolution, backend);
  if (!estimate || !(estimate.avgFps > 0)) return undefined;
  return { seconds: totalFrames / estimate.avgFps, reliable: estimate.reliable };
}

export function getEntriesPendingUpload(threshold = 1): BenchmarkEntry[] {
  return Object.values(benchmarkStore.get().entries).filter(
    (entry) => entry.runCount >= threshold && entry.runCount > entry.lastUploadedRunCount,
  );
}

/** Records an entry as uploaded up to `runCount` (its current count when not given), so runs recorded during the upload stay pending. */
export function markUploaded(modelId: string, resolution: string, backend: string, runCount?: number): void {
  const found = findEntry(modelId, resolution, backend);
  if (!found) return;
  const [key, entry] = found;
  const uploaded = Math.min(entry.runCount, runCount ?? entry.runCount);
  benchmarkStore.update({ entries: { ...benchmarkStore.get().entries, [key]: { ...entry, lastUploadedRunCount: uploaded } } });
}
