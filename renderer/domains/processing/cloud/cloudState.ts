/** The one cloud job the executor runs or reconnects to, in memory only. */

export interface CloudJobState {
  startTime: number | null;
  script: string | null;
  gpuType: string;
  userId: string | null;
}

export const DEFAULT_CLOUD_GPU_TYPE = 'l40s';

export const cloudState = {
  activeCloudJobId: null as string | null,
  cloudJobStartTime: null as number | null,
  cloudJobScript: null as string | null,
  cloudJobGpuType: DEFAULT_CLOUD_GPU_TYPE as string,
  cloudJobOwnerUserId: null as string | null,
  /** "<job id>:<final status>" for each final state already written remotely; never cleared. */
  finalizedRemoteCloudJobs: new Set<string>(),
  /** Job ids whose reconnection after a restart is running. */
  recoveringCloudJobs: new Set<string>(),
};

export function getActiveCloudJobId(): string | null {
  return cloudState.activeCloudJobId;
}

export function getCloudJobState(): CloudJobState {
  return {
    startTime: cloudState.cloudJobStartTime,
    script: cloudState.cloudJobScript,
    gpuType: cloudState.cloudJobGpuType,
    userId: cloudState.cloudJobOwnerUserId,
  };
}

export function resetCloudState(): void {
  cloudState.activeCloudJobId = null;
  cloudState.cloudJobStartTime = null;
  cloudState.cloudJobScript = null;
  cloudState.cloudJobGpuType = DEFAULT_CLOUD_GPU_TYPE;
  cloudState.cloudJobOwnerUserId = null;
}
