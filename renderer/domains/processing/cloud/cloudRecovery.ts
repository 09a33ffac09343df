/**
 * Reconnects at start-up to a cloud job that was still running when the
 * application closed: follows its record to the end, downloads the output
 * when it completed, and brings the queue item to its final status itself.
 */

import { getAuthenticatedUserId } from '../../signIn';
import { appendTerminalLog } from '../../terminal/terminalStore';
import { normalizeQueueItemOutputFileName } from '../queue/outputFiles';
import { getQueueState, isStopRequested, updateQueueRuntimeState, updateQueueState } from '../queue/queueStore';
import type { QueueItem } from '../queue/types';
import { updateProgressState } from '../telemetry/progressStore';
import { sleep } from './cloudDatabase';
import { emitCompletion, emitProcessingStage } from './cloudEvents';
import { downloadCloudJobOutput } from './cloudExecutor';
import { finalizeCloudJob } from './cloudFinalize';
import { createCloudRecordReporter } from './cloudRecordReporter';
import {
  CLOUD_COMPLETED_REREAD_MS,
  CLOUD_OUTPUT_KEY_GRACE_MS,
  CLOUD_POLL_INTERVAL_MS,
  CLOUD_POLL_LIMIT_MS,
  computeCloudProgress,
  evaluateCloudFailureStatus,
  isStoppedStatus,
  readCloudJobFields,
} from './cloudJobRecord';
import { readAuthoritativeCloudJob } from './cloudJobReader';
import { resolveCloudEffectScriptName, resolveCloudScriptName } from './cloudScripts';
import { DEFAULT_CLOUD_GPU_TYPE, getCloudJobState, isRecoveringCloudJob, resetCloudState, setRecoveringCloudJob, updateCloudJob } from './cloudState';
import { controlPlaneBaseUrl } from './cloudSettings';
import { getFreshBearerToken } from './controlPlane';
import { failureMessage } from './redaction';

export function resolveCloudScriptNameForQueueItem(item: Pick<QueueItem, 'type' | 'engine'>): string {
  const engine = item.engine?.trim() ? item.engine : undefined;
  switch (item.type) {
    case 'interpolation':
      return resolveCloudScriptName(engine ?? 'rife', 'rife');
    case 'upscaling':
      return resolveCloudScriptName(engine ?? 'cugan', 'cugan');
    case 'restoration':
      return resolveCloudScriptName(engine ?? 'esrgan', 'esrgan');
    case 'pass_resize':
      return 'pass_resize.py';
    default:
      return resolveCloudEffectScriptName(item.type) ?? (item.type || 'cloud_job');
  }
}

const QUEUE_RESET = { currentJobId: null, stopped: false, stopFlag: false, keepPartialFile: false } as const;

function updateItem(id: string, patch: Partial<QueueItem>, persist = true): void {
  const items = getQueueState().items.map((item) => (item.id === id ? { ...item, ...patch } : item));
  if (persist) updateQueueState({ items });
  else updateQueueRuntimeState({ items });
}

function endWith(id: string, patch: Partial<QueueItem>): void {
  const items = getQueueState().items.map((item) => (item.id === id ? { ...item, ...patch } : item));
  updateQueueState({ items, ...QUEUE_RESET });
}

export async function recoverPersistedCloudJobOnStartup(): Promise<boolean> {
  const jobId = (getQueueState().currentJobId ?? '').trim();
  if (jobId === '' || isRecoveringCloudJob(jobId)) return false;
  const item = getQueueState().items.find((entry) => entry.status === 'processing' && entry.useModal === true);
  if (!item) return false;
  const fileName = (normalizeQueueItemOutputFileName(item) ?? item.outputFileName ?? '').trim();
  const folder = (item.outputPath ?? '').trim();
  if (fileName === '' || folder === '') {
    appendTerminalLog(`[Cloud] Found persisted job ${jobId}, but output location is incomplete. Re-run the item to recover the file.`);
    return false;
  }

  setRecoveringCloudJob(jobId, true);
  try {
    const scriptName = resolveCloudScriptNameForQueueItem(item);
    const gpuType = item.gpuType || DEFAULT_CLOUD_GPU_TYPE;
    updateCloudJob({ activeCloudJobId: jobId, cloudJobScript: scriptName, cloudJobGpuType: gpuType, cloudJobOwnerUserId: getAuthenticatedUserId() });
    const items = getQueueState().items.map((entry) => (entry.id === item.id ? { ...entry, status: 'processing' as const, outputFileName: fileName } : entry));
    updateQueueState({ items, currentJobId: jobId, stopped: false, stopFlag: false, keepPartialFile: false });
    appendTerminalLog(`[Cloud] Reconnecting to in-flight job ${jobId} after app restart...`);
    const finalOptions = { scriptName, gpuType, userId: getCloudJobState().userId, updateRemoteStatus: false };
    let createdAt = Number.isFinite(Date.parse(item.createdAt)) ? Date.parse(item.createdAt) : Date.now();

    controlPlaneBaseUrl();
    await getFreshBearerToken();

    const startedAt = Date.now();
    const notice = { shown: false };
    const report = createCloudRecordReporter(jobId);
    let failedSeenAt: number | null = null;
    let completedSeenAt: number | null = null;
    while (Date.now() - startedAt < CLOUD_POLL_LIMIT_MS) {
      const queue = getQueueState();
      if (queue.currentJobId !== jobId || isStopRequested(queue)) return true;
      const record = await readAuthoritativeCloudJob(jobId, notice);
      if (record === null) {
        appendTerminalLog(`[Cloud] Persisted job ${jobId} no longer exists remotely. Marking item as stopped.`);
        endWith(item.id, { status: 'stopped', progress: 0 });
        resetCloudState();
        return true;
      }
      const fields = readCloudJobFields(record);
      if (fields.createdAt !== undefined) createdAt = fields.createdAt;
      const progress = computeCloudProgress(fields);
      if (progress !== undefined) updateItem(item.id, { progress }, false);

      report(fields, progress);

      const decision = evaluateCloudFailureStatus({ status: fields.status, exitCode: fields.exitCode, outputKey: fields.outputKey, failedSeenAt, now: Date.now() });
      failedSeenAt = decision.failedSeenAt;
      if (decision.terminal) {
        endWith(item.id, { status: 'failed' });
        await finalizeCloudJob(jobId, 'failed', { ...finalOptions, startTime: createdAt });
        return true;
      }
      if (fields.status === 'failed' && !fields.outputKey) {
        await sleep(CLOUD_POLL_INTERVAL_MS);
        continue;
      }
      if (isStoppedStatus(fields.status)) {
        endWith(item.id, { status: 'stopped', progress: 0 });
        await finalizeCloudJob(jobId, 'stopped', { ...finalOptions, startTime: createdAt });
        return true;
      }
      if (fields.status === 'completed') {
        completedSeenAt ??= Date.now();
        if (!fields.outputKey) {
          if (Date.now() - completedSeenAt >= CLOUD_OUTPUT_KEY_GRACE_MS) throw new Error(`Cloud job ${jobId} completed but has no outputKey.`);
          await sleep(CLOUD_COMPLETED_REREAD_MS);
          continue;
        }
        emitProcessingStage('finalizing');
        const destination = await downloadCloudJobOutput(jobId, { folder, fileName });
        updateProgressState({ lastOutputPath: destination, progress: 100 });
        emitCompletion(jobId, destination);
        appendTerminalLog(`[tavro] Cloud output downloaded: ${destination}`);
        endWith(item.id, { status: 'completed', progress: 100, outputFileName: fileName });
        await finalizeCloudJob(jobId, 'completed', { ...finalOptions, startTime: createdAt });
        return true;
      }
      completedSeenAt = null;
      await sleep(CLOUD_POLL_INTERVAL_MS);
    }
    appendTerminalLog(`[Cloud] Timed out while reconnecting to job ${jobId}. Keeping it marked as processing.`);
    return false;
  } catch (error) {
    appendTerminalLog(`[Cloud] Failed to reconnect to job ${jobId}: ${failureMessage(error)}`);
    return false;
  } finally {
    setRecoveringCloudJob(jobId, false);
  }
}
