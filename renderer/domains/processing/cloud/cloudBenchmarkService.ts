/** Average processing speed of cloud runs per model, compute profile and resolution, with a short-lived cache. */

import { createCache } from '../../../utils/createCache';
import { getCloudBenchmarkFromDatabase, recordCloudBenchmarkInDatabase } from './cloudDatabase';

export interface CloudBenchmarkEntry {
  modelId: string;
  gpuType: string;
  resolution: string;
  avgFps: number;
  totalRuns: number;
  fetchedAt: number;
}

export const CACHE_TTL_MS = 600_000;

/** The figures fetched or recorded in this page, by model, compute profile and resolution. */
const cache = createCache<string, CloudBenchmarkEntry>();

export function normalizeBenchmarkModelId(modelId: string | null | undefined): string {
  const trimmed = (modelId ?? '').trim();
  return trimmed === '' ? 'unknown' : trimmed;
}

export function normalizeBenchmarkResolution(resolution: string | null | undefined): string {
  const text = resolution ?? '';
  if (text.trim() === '') return '1920x1080';
  const pair = /(\d+)\s*[xX]\s*(\d+)/.exec(text);
  if (pair) return `${pair[1]}x${pair[2]}`;
  return text.replace(/\s+/g, '').toLowerCase();
}

const keyOf = (modelId: string, gpuType: string, resolution: string) => `${modelId}_${gpuType}_${resolution}`;

export async function recordCloudBenchmarkFps(modelId: string, gpuType: string, resolution: string, avgFps: number): Promise<void> {
  if (!(avgFps > 0)) return;
  const model = normalizeBenchmarkModelId(modelId);
  const size = normalizeBenchmarkResolution(resolution);
  await recordCloudBenchmarkInDatabase({ modelId: model, gpuType, resolution: size, avgFps });
  const key = keyOf(model, gpuType, size);
  const entry = cache.get(key);
  if (entry) {
    cache.remember(key, {
      ...entry,
      avgFps: (entry.avgFps * entry.totalRuns + avgFps) / (entry.totalRuns + 1),
      totalRuns: entry.totalRuns + 1,
      fetchedAt: Date.now(),
    });
  } else {
    cache.remember(key, { modelId: model, gpuType, resolution: size, avgFps, totalRuns: 1, fetchedAt: Date.now() });
  }
}

export async function getCloudBenchmark(modelId: string, gpuType: string, resolution: string): Promise<{ avgFps: number; totalRuns: number } | null> {
  const model = normalizeBenchmarkModelId(modelId);
  const size = normalizeBenchmarkResolution(resolution);
  const key = keyOf(model, gpuType, size);
  const cached = cache.get(key);
  if (cached && Date.now() - cached.fetchedAt < CACHE_TTL_MS) return { avgFps: cached.avgFps, totalRuns: cached.totalRuns };
  try {
    const value: unknown = await getCloudBenchmarkFromDatabase({ modelId: model, gpuType, resolution: size });
    if (value === null || typeof value !== 'object') return null;
    const record = value as Record<string, unknown>;
    const avgFps = typeof record.avgFps === 'number' ? record.avgFps : 0;
    const totalRuns = typeof record.totalRuns === 'number' ? record.totalRuns : 0;
    cache.remember(key, { modelId: model, gpuType, resolution: size, avgFps, totalRuns, fetchedAt: Date.now() });
    return { avgFps, totalRuns };
  } catch (error) {
    console.error('[CloudBenchmark] Failed to fetch cloud benchmark:', error);
    return cached ? { avgFps: cached.avgFps, totalRuns: cached.totalRuns } : null;
  }
}

export function estimateCloudProcessingTime(avgFps: number, totalFrames: number): { seconds: number; reliable: boolean } | null {
  if (!(avgFps > 0) || !(totalFrames > 0)) return null;
  return { seconds: totalFrames / avgFps, reliable: true };
}

export function clearCloudBenchmarkCache(): void {
  cache.reset();
}
