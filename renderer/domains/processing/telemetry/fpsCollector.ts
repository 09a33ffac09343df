/** Samples the running FPS of one item run and records its trimmed average as a benchmark. */

import type { QueueItem } from '../queue/types';
import { recordRun, trimmedMean } from './benchmarkStore';
import { subscribeProgress } from './progressStore';
import { maybeUploadBenchmarks } from './telemetryService';

export interface CloudBenchmarkSink {
  recordCloudBenchmarkFps(modelId: string, gpuType: string, resolution: string, fps: number): Promise<void> | void;
}

/** Where cloud averages go (none until the cloud service installs one), and the upload of local ones. */
export const cloudBenchmarks: { sink: CloudBenchmarkSink | null; uploadLocal: (() => Promise<void> | void) | null } = {
  sink: null,
  uploadLocal: maybeUploadBenchmarks,
};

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
        const pending = cloudBenchmarks.sink?.recordCloudBenchmarkFps(modelId, item.gpuType || 'l40s', resolution, averageFps);
        if (pending) pending.catch((error: unknown) => console.error('[FpsCollector] Cloud benchmark upload failed:', error));
      } catch (error) {
        console.error('[FpsCollector] Cloud benchmark upload failed:', error);
      }
      return;
    }
    try {
      recordRun(modelId, engine, resolution, backend, averageFps);
      const upload = cloudBenchmarks.uploadLocal?.();
      if (upload) upload.catch((error: unknown) => console.error('[FpsCollector] Telemetry upload failed:', error));
    } catch (error) {
      console.error('[FpsCollector] Failed to record benchmark:', error);
    }
  }
}
