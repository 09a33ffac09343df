/** Samples the running FPS of one item run and records its trimmed average as a benchmark. */

import type { QueueItem } from '../queue/types';
import { recordRun, trimmedMean } from './benchmarkStore';
import { cloudBenchmarkLink } from './cloudBenchmarkLink';
import { subscribeProgress } from './progressStore';
import { maybeUploadBenchmarks } from './telemetryService';

export class FpsCollector {
  private samples: number[] = [];
  private unsubscribe: (() => void) | null = null;

  start(): void {
    this.unsubscribe?.();
    this.samples = [];
    this.unsubscribe = subscribeProgress((state) => {
      const fps = state.fpsValue > 0 ? state.fpsValue : parseFloat(state.fpsText);
      if (fps > 0) this.samples.push(fps);
    });
  }

  /** Ends sampling; answers the trimmed average, 0 without samples. */
  stop(): number {
    this.unsubscribe?.();
    this.unsubscribe = null;
    const kept = this.samples.filter((value) => value > 0);
    return kept.length === 0 ? 0 : trimmedMean(kept);
  }

  record(item: QueueItem, averageFps: number): void {
    if (!(averageFps > 0)) return;
    const modelId = item.model || item.engine || 'unknown';
    const engine = item.engine || 'unknown';
    const resolution = item.dimensions || '1920x1080';
    const backend = item.backend || 'unknown';
    if (item.useModal) {
      try {
        const pending = cloudBenchmarkLink.get().sink?.recordCloudBenchmarkFps(modelId, item.gpuType || 'l40s', resolution, averageFps);
        if (pending) pending.catch((error: unknown) => console.error('[FpsCollector] Cloud benchmark upload failed:', error));
      } catch (error) {
        console.error('[FpsCollector] Cloud benchmark upload failed:', error);
      }
      return;
    }
    try {
      recordRun(modelId, engine, resolution, backend, averageFps);
      maybeUploadBenchmarks().catch((error: unknown) => console.error('[FpsCollector] Telemetry upload failed:', error));
    } catch (error) {
      console.error('[FpsCollector] Failed to record benchmark:', error);
    }
  }
}
