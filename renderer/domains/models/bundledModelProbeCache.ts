/**
 * The runtime's own model files per upscaling engine and the factors each
 * supports, as the back end's probes report them: held in memory and in web
 * storage (seven days), refreshed once per page life after a delay.
 */

import { listBundledModelsForEngine, probeBundledModelsForEngine } from '../../bridge/modelCommands';
import { isDesktopShell } from '../../frontendCommandBridge';
import { withTimeout } from '../../shared/withTimeout';
import { createStore } from '../../utils/createStore';

export type BundledModelScaleCache = Record<string, Record<string, string[]>>;

export interface BundledModelCacheSnapshot {
  modelsByEngine: Record<string, string[]>;
  modelScalesByEngine: BundledModelScaleCache;
}

export const UPSCALING_ENGINES = ['esrgan', 'shufflecugan', 'cugan', 'span', 'safmn', 'apisr', 'aniscale', 'animejanai', 'animesr', 'hggt', 'miavsr', 'waifu2x'];
export const BUNDLED_MODEL_SCALE_CACHE_KEY = 'tavro-bundled-model-scale-cache-v1';
export const BUNDLED_MODEL_LIST_CACHE_KEY = 'tavro-bundled-model-list-cache-v1';
export const BUNDLED_MODEL_CACHE_TTL_MS = 604_800_000;
export const PROBE_START_DELAY_MS = 12_000;
export const PER_ENGINE_PROBE_TIMEOUT_MS = 8_000;

/** The page's one warm-up, which later calls share. */
const warmupState = createStore<{ warmup: Promise<void> | null }>({ warmup: null });

function load<T extends object>(key: string): T {
  try {
    const text = localStorage.getItem(key);
    if (!text) return {} as T;
    const stored = JSON.parse(text) as { ts?: unknown; data?: unknown };
    if (!stored || typeof stored !== 'object' || !stored.data || typeof stored.data !== 'object') return {} as T;
    if (typeof stored.ts === 'number' && Date.now() - stored.ts > BUNDLED_MODEL_CACHE_TTL_MS) return {} as T;
    return stored.data as T;
  } catch {
    return {} as T;
  }
}

function save(key: string, data: object): void {
  try {
    localStorage.setItem(key, JSON.stringify({ ts: Date.now(), data }));
  } catch {
    // storage full: memory still holds the maps
  }
}

/** The lists and scales, starting from what web storage holds. */
export const bundledModelCacheState = createStore<BundledModelCacheSnapshot>({
  modelsByEngine: load<Record<string, string[]>>(BUNDLED_MODEL_LIST_CACHE_KEY),
  modelScalesByEngine: load<BundledModelScaleCache>(BUNDLED_MODEL_SCALE_CACHE_KEY),
});

async function runWarmup(): Promise<void> {
  const answers = await Promise.all(UPSCALING_ENGINES.map((engine) => listBundledModelsForEngine(engine).catch(() => [] as string[])));
  const lists = Object.fromEntries(UPSCALING_ENGINES.map((engine, index) => [engine, Array.isArray(answers[index]) ? answers[index]! : []]));
  save(BUNDLED_MODEL_LIST_CACHE_KEY, lists);
  bundledModelCacheState.update({ modelsByEngine: lists });
  // Each engine's answer is shown as soon as it comes; the engines are probed one at a time.
  const next: BundledModelScaleCache = { ...bundledModelCacheState.get().modelScalesByEngine };
  for (const engine of UPSCALING_ENGINES) {
    let probed: Awaited<ReturnType<typeof probeBundledModelsForEngine>>;
    try {
      probed = await withTimeout(probeBundledModelsForEngine(engine), PER_ENGINE_PROBE_TIMEOUT_MS, () => new Error('timed out'));
    } catch {
      continue; // keeps the engine's earlier scales
    }
    next[engine] = Object.fromEntries((Array.isArray(probed) ? probed : []).map((entry) => [entry.filename, Array.isArray(entry.supported_scales) ? entry.supported_scales : []]));
    const scales = { ...next };
    save(BUNDLED_MODEL_SCALE_CACHE_KEY, scales);
    bundledModelCacheState.update({ modelScalesByEngine: scales });
  }
}

/** Starts the refresh once per page life, after the delay; later calls share the first. */
export function startBundledModelProbeWarmup(delayMs = PROBE_START_DELAY_MS): Promise<void> {
  if (!isDesktopShell) return Promise.resolve();
  const started = warmupState.get().warmup;
  if (started) return started;
  const warmup = new Promise<void>((resolve) => {
    setTimeout(
      () => {
        runWarmup()
          .catch((error: unknown) => console.warn('[BundledModelProbeCache] Warmup failed:', error))
          .finally(resolve);
      },
      Math.max(0, delayMs),
    );
  });
  warmupState.update({ warmup });
  return warmup;
}
