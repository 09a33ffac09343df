/**
 * Where the speed figures of cloud runs go and come from: the cloud subsystem connects its
 * benchmark service here when it loads; until then cloud averages are not recorded and cloud
 * estimates use this machine's figures.
 */

import { createStore } from '../../../utils/createStore';
import type { ReadableStore } from '../../../utils/useStore';

export interface CloudBenchmarkSink {
  recordCloudBenchmarkFps(modelId: string, gpuType: string, resolution: string, fps: number): Promise<void> | void;
}

/** Cloud benchmark figures; absent until the cloud service installs them. */
export interface CloudBenchmarkSource {
  getCloudBenchmark(modelId: string, gpuType: string, resolution: string): Promise<{ avgFps: number } | null | undefined>;
  estimateCloudProcessingTime(avgFps: number, frames: number): number | null | undefined;
}

export interface CloudBenchmarkLink {
  sink: CloudBenchmarkSink | null;
  source: CloudBenchmarkSource | null;
}

const store = createStore<CloudBenchmarkLink>({ sink: null, source: null });

export const cloudBenchmarkLink: ReadableStore<CloudBenchmarkLink> = store;

/** Connects the cloud benchmark service (its sink of averages and its source of figures). */
export function connectCloudBenchmarks(link: CloudBenchmarkLink): void {
  store.update(link);
}
