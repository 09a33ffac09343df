/** The cloud executor and its helpers, as the rest of the front end uses them. */

import { connectCloudBenchmarks } from '../telemetry/cloudBenchmarkLink';
import { estimateCloudProcessingTime, getCloudBenchmark, recordCloudBenchmarkFps } from './cloudBenchmarkService';

export { attachUserIdToConfig } from './cloudConfig';
export { executeOnModal, downloadCloudJobOutput, CloudJobCancelledRemotely } from './cloudExecutor';
export { finalizeCloudJob, requestCloudJobStop, updateJobStatus } from './cloudFinalize';
export { recoverPersistedCloudJobOnStartup, resolveCloudScriptNameForQueueItem } from './cloudRecovery';
export { getActiveCloudJobId, getCloudJobState, resetCloudState } from './cloudState';
export { resolveCloudEffectScriptName, resolveCloudModalGpuType, resolveCloudScriptName } from './cloudScripts';
export { resolveCloudBackend } from './cloudBackend';
export { useCloudJobSync } from './useCloudJobSync';

/** Hands the cloud benchmarks to the speed collector and the queue time estimate. */
export function installCloudBenchmarks(): void {
  connectCloudBenchmarks({
    sink: { recordCloudBenchmarkFps },
    source: {
      getCloudBenchmark,
      estimateCloudProcessingTime: (avgFps, frames) => estimateCloudProcessingTime(avgFps, frames)?.seconds ?? null,
    },
  });
}
