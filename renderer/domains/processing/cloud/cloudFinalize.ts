/** Final job states: the record write, the executor's bookkeeping, and the stop request. */

import { getAuthenticatedUserId } from '../../signIn';
import { trackCloudJobStateChanged } from '../../analytics/tracking';
import { appendTerminalLog } from '../../terminal/terminalStore';
import { withDatabaseRetries, writeJobStatus, type JobStatusWrite } from './cloudDatabase';
import { isStoppedStatus } from './cloudJobRecord';
import { DEFAULT_CLOUD_GPU_TYPE, getActiveCloudJobId, isRemoteCloudStatusFinalized, markRemoteCloudStatusFinalized, resetCloudState } from './cloudState';
import { controlPlaneRequest } from './controlPlane';
import { failureMessage } from './redaction';

export const CLOUD_FINALIZATION_TIMEOUT_MS = 8000;

export type CloudFinalStatus = 'completed' | 'failed' | 'stopped';

/** Writes the job's status; a stop also sets cancelRequested, which the cloud workers watch. */
export async function updateJobStatus(jobId: string, status: string): Promise<void> {
  if (!jobId) return;
  const args: JobStatusWrite = { jobId, status };
  if (isStoppedStatus(status)) args.cancelRequested = true;
  const userId = getAuthenticatedUserId();
  if (userId) args.userId = userId;
  try {
    await withDatabaseRetries('updateJobStatus', () => writeJobStatus(args));
  } catch (error) {
    console.error('[CloudExecutor] updateJobStatus failed:', failureMessage(error));
    throw error;
  }
}

function withTimeout<T>(work: Promise<T>, ms: number, name: string): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const limit = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${name} timed out after ${ms}ms`)), ms);
  });
  return Promise.race([work, limit]).finally(() => clearTimeout(timer));
}

/** Writes a final status once per job and status; answers whether it is recorded. */
export async function finalizeCloudJobRemoteStatus(jobId: string, status: CloudFinalStatus): Promise<boolean> {
  if (!jobId) return false;
  const key = `${jobId}:${status}`;
  if (isRemoteCloudStatusFinalized(key)) return true;
  try {
    await withTimeout(updateJobStatus(jobId, status), CLOUD_FINALIZATION_TIMEOUT_MS, 'updateJobStatus');
    markRemoteCloudStatusFinalized(key);
    return true;
  } catch (error) {
    console.warn(`[CloudExecutor] Could not record final status ${status} for job ${jobId}:`, failureMessage(error));
    return false;
  }
}

export interface FinalizeOptions {
  scriptName?: string | null;
  startTime?: number | null;
  gpuType?: string | null;
  userId?: string | null;
  updateRemoteStatus?: boolean;
}

export async function finalizeCloudJob(jobId: string, status: CloudFinalStatus, options: FinalizeOptions = {}): Promise<boolean> {
  if (!jobId) return false;
  let finalized = false;
  try {
    trackCloudJobStateChanged(status === 'stopped' ? 'cancelled' : status, options.scriptName ?? '', options.gpuType || DEFAULT_CLOUD_GPU_TYPE);
    finalized = options.updateRemoteStatus ? await finalizeCloudJobRemoteStatus(jobId, status) : true;
  } catch (error) {
    console.warn('[CloudExecutor] Finalizing the cloud job failed:', failureMessage(error));
    finalized = false;
  }
  if (finalized && getActiveCloudJobId() === jobId) resetCloudState();
  return finalized;
}

/** Asks the workers to stop: through the job record and through the control plane. */
export async function requestCloudJobStop(jobId: string): Promise<boolean> {
  if (!jobId) return false;
  appendTerminalLog(`[Cloud] Sending stop request for job ${jobId}...`);
  const recorded = await finalizeCloudJobRemoteStatus(jobId, 'stopped');
  try {
    const answer = await controlPlaneRequest('POST', '/api/cancel-job', { jobId });
    if (!answer.ok) {
      console.warn(`[Cloud] cancel-job failed (${answer.status}) for job ${jobId}`);
      return false;
    }
    let body: Record<string, unknown> = {};
    try {
      const parsed: unknown = JSON.parse(answer.text);
      if (parsed !== null && typeof parsed === 'object' && !Array.isArray(parsed)) body = parsed as Record<string, unknown>;
    } catch {
      body = {};
    }
    const cancelled = body.cancelled === true;
    const cancelRequested = body.cancelRequested === true;
    const reason = typeof body.reason === 'string' ? body.reason : '';
    if (cancelled) appendTerminalLog(`[Cloud] Modal cancel confirmed for job ${jobId}.`);
    else appendTerminalLog(`[Cloud] Stop request recorded for job ${jobId}${reason !== '' ? ` (${reason})` : ''}.`);
    return cancelled || (cancelRequested && recorded);
  } catch (error) {
    appendTerminalLog(`[Cloud] Stop request for job ${jobId} fell back to cooperative cancellation only: ${failureMessage(error)}`);
    return recorded;
  }
}
