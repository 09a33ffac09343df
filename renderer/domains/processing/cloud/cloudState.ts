/** The one cloud job the executor runs or reconnects to, in memory only. */

import { createStore } from '../../../utils/createStore';

export interface CloudJobState {
  startTime: number | null;
  script: string | null;
  gpuType: string;
  userId: string | null;
}

export const DEFAULT_CLOUD_GPU_TYPE = 'l40s';

export interface CloudJobRecord {
  activeCloudJobId: string | null;
  cloudJobStartTime: number | null;
  cloudJobScript: string | null;
  cloudJobGpuType: string;
  cloudJobOwnerUserId: string | null;
  /** "<job id>:<final status>" for each final state already written remotely; never cleared. */
  finalizedRemoteCloudJobs: ReadonlySet<string>;
  /** Job ids whose reconnection after a restart is running. */
  recoveringCloudJobs: ReadonlySet<string>;
}

const NO_JOB = {
  activeCloudJobId: null,
  cloudJobStartTime: null,
  cloudJobScript: null,
  cloudJobGpuType: DEFAULT_CLOUD_GPU_TYPE,
  cloudJobOwnerUserId: null,
} satisfies Partial<CloudJobRecord>;

export const cloudJobStore = createStore<CloudJobRecord>({ ...NO_JOB, finalizedRemoteCloudJobs: new Set(), recoveringCloudJobs: new Set() });

export function getActiveCloudJobId(): string | null {
  return cloudJobStore.get().activeCloudJobId;
}

export function getCloudJobState(): CloudJobState {
  const state = cloudJobStore.get();
  return {
    startTime: state.cloudJobStartTime,
    script: state.cloudJobScript,
    gpuType: state.cloudJobGpuType,
    userId: state.cloudJobOwnerUserId,
  };
}

/** Sets what is known of the current job. */
export function updateCloudJob(patch: Partial<Omit<CloudJobRecord, 'finalizedRemoteCloudJobs' | 'recoveringCloudJobs'>>): void {
  cloudJobStore.update(patch);
}

/** Forgets the current job (the final states written and the reconnections running stay). */
export function resetCloudState(): void {
  cloudJobStore.update(NO_JOB);
}

/** `set` with `key` added (`present`) or taken out. */
function withKey(set: ReadonlySet<string>, key: string, present: boolean): ReadonlySet<string> {
  const next = new Set(set);
  if (present) next.add(key);
  else next.delete(key);
  return next;
}

export const isRecoveringCloudJob = (jobId: string): boolean => cloudJobStore.get().recoveringCloudJobs.has(jobId);

export function setRecoveringCloudJob(jobId: string, recovering: boolean): void {
  cloudJobStore.update({ recoveringCloudJobs: withKey(cloudJobStore.get().recoveringCloudJobs, jobId, recovering) });
}

export const isRemoteCloudStatusFinalized = (key: string): boolean => cloudJobStore.get().finalizedRemoteCloudJobs.has(key);

export function markRemoteCloudStatusFinalized(key: string): void {
  cloudJobStore.update({ finalizedRemoteCloudJobs: withKey(cloudJobStore.get().finalizedRemoteCloudJobs, key, true) });
}
