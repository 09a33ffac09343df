/**
 * Runs one queue item's job in the cloud: fingerprint and job intent, upload
 * when the control plane asks for it, job record created ahead of the
 * workers, start, polling of the record, download of the output, final state.
 * A resolved call means the output file is in place or the queue was stopped.
 */

import { fileSystem, joinFolderAndName } from '../../../bridge/fileSystem';
import { r2StreamGetPresigned, r2StreamPutPresigned } from '../../../frontendCommandBridge';
import { getAuthenticatedUserId } from '../../signIn';
import { trackCloudJobStateChanged, trackCloudRunRequested } from '../../analytics/tracking';
import { appendTerminalLog } from '../../terminal/terminalStore';
import { getQueueState, isStopRequested, updateQueueState } from '../queue/queueStore';
import { updateProgressState } from '../telemetry/progressStore';
import { sleep, withDatabaseRetries, writeJobStatus } from './cloudDatabase';
import { emitCompletion, emitProcessingStage } from './cloudEvents';
import { finalizeCloudJob } from './cloudFinalize';
import { createCloudRecordReporter } from './cloudRecordReporter';
import {
  CLOUD_COMPLETED_REREAD_MS,
  CLOUD_OUTPUT_KEY_GRACE_MS,
  CLOUD_POLL_INTERVAL_MS,
  CLOUD_POLL_LIMIT_MS,
  evaluateCloudFailureStatus,
  isStoppedStatus,
  readCloudJobFields,
} from './cloudJobRecord';
import { readAuthoritativeCloudJob } from './cloudJobReader';
import { DEFAULT_CLOUD_GPU_TYPE, getActiveCloudJobId, updateCloudJob } from './cloudState';
import { controlPlaneBaseUrl } from './cloudSettings';
import { controlPlaneRequest, getFreshBearerToken, jobQuery, parseCreateJobIntentResponse, refusalText } from './controlPlane';
import { inputContentType, inputFileSize, inputFingerprint } from './inputFile';
import { failureMessage, redactUrlQueries } from './redaction';

export const CLOUD_STUCK_WARNING_MS = 60_000;

const STUCK_WARNING =
  '[Cloud] ⚠️ Job appears stuck in "preparing" state. Modal likely failed during initialization. Check Modal logs: modal logs --env main and verify Modal secret CONVEX_CREDENTIALS is configured. See CLOUD_DEBUG_CHECKLIST.md for step-by-step diagnostics.';

/** A job that the server ended as stopped or cancelled while no stop was asked here. */
export class CloudJobCancelledRemotely extends Error {}

/** A failure whose value is a plain text (a back-end command's or the shell's rejection). */
class CommandFailure extends Error {}

async function command<T>(work: () => Promise<T>): Promise<T> {
  try {
    return await work();
  } catch (error) {
    if (error instanceof Error) throw error;
    throw new CommandFailure(`Cloud execution failed: ${failureMessage(error)}`);
  }
}

const textField = (record: Record<string, unknown>, key: string) => (typeof record[key] === 'string' ? (record[key] as string).trim() : '');

interface CloudOutput {
  folder: string;
  fileName: string;
}

/** Asks for the output URL and streams the output to the item's folder and name; answers the destination. */
export async function downloadCloudJobOutput(jobId: string, output: CloudOutput): Promise<string> {
  const answer = await controlPlaneRequest('GET', jobQuery('/api/download-url', jobId));
  if (!answer.ok) throw new Error(redactUrlQueries(refusalText('download-url', answer)));
  let downloadUrl = '';
  try {
    const body: unknown = JSON.parse(answer.text);
    if (body !== null && typeof body === 'object' && typeof (body as Record<string, unknown>).downloadUrl === 'string') {
      downloadUrl = ((body as Record<string, unknown>).downloadUrl as string).trim();
    }
  } catch {
    downloadUrl = '';
  }
  if (downloadUrl === '') throw new Error('download-url returned an invalid response (missing downloadUrl).');
  let destination: string;
  try {
    destination = await fileSystem.join(output.folder, output.fileName);
  } catch {
    destination = joinFolderAndName(output.folder, output.fileName);
  }
  await command(() => r2StreamGetPresigned(downloadUrl, destination));
  updateProgressState({ lastOutputPath: destination });
  return destination;
}

type PollEnd = { kind: 'completed' } | { kind: 'stopped' };

/** Follows the job record until it completes with an output, ends otherwise, or the queue is stopped. */
async function pollCloudJob(jobId: string): Promise<PollEnd> {
  const startedAt = Date.now();
  const notice = { shown: false };
  const report = createCloudRecordReporter(jobId);
  let failedSeenAt: number | null = null;
  let ambiguousLineShown = false;
  let completedSeenAt: number | null = null;
  let stuckWarned = false;

  while (Date.now() - startedAt < CLOUD_POLL_LIMIT_MS) {
    if (isStopRequested(getQueueState())) return { kind: 'stopped' };
    const fields = readCloudJobFields(await readAuthoritativeCloudJob(jobId, notice));

    if (report(fields)) stuckWarned = false;

    const decision = evaluateCloudFailureStatus({
      status: fields.status,
      exitCode: fields.exitCode,
      outputKey: fields.outputKey,
      failedSeenAt,
      now: Date.now(),
    });
    failedSeenAt = decision.failedSeenAt;
    if (fields.status !== 'failed') ambiguousLineShown = false;
    if (fields.status === 'failed' && !decision.terminal) {
      if (!fields.outputKey) {
        if (!ambiguousLineShown) {
          ambiguousLineShown = true;
          appendTerminalLog('[Cloud] Received an ambiguous failed status without exit code; waiting for confirmation...');
        }
        await sleep(CLOUD_POLL_INTERVAL_MS);
        continue;
      }
    }
    if (decision.terminal) {
      throw new Error(`Cloud job ${jobId} ended with status=failed exitCode=${fields.exitCode ?? 'unknown'}`);
    }
    if (isStoppedStatus(fields.status)) {
      if (isStopRequested(getQueueState())) return { kind: 'stopped' };
      throw new CloudJobCancelledRemotely(`Cloud job ${jobId} was ${fields.status} on the server before it produced an output.`);
    }
    if (fields.status === 'completed') {
      completedSeenAt ??= Date.now();
      if (fields.outputKey) return { kind: 'completed' };
      if (Date.now() - completedSeenAt >= CLOUD_OUTPUT_KEY_GRACE_MS) throw new Error(`Cloud job ${jobId} completed but has no outputKey.`);
      await sleep(CLOUD_COMPLETED_REREAD_MS);
      continue;
    }
    completedSeenAt = null;
    if (!stuckWarned && fields.status === 'preparing' && Date.now() - startedAt > CLOUD_STUCK_WARNING_MS) {
      stuckWarned = true;
      appendTerminalLog(STUCK_WARNING);
      console.warn(STUCK_WARNING);
    }
    await sleep(CLOUD_POLL_INTERVAL_MS);
  }
  throw new Error(`Cloud job ${jobId} timed out waiting for completion.`);
}

/**
 * Runs the job of `processingParamsJson` in the cloud. The script name serves
 * the analytics and the final state only; the control plane takes the job's
 * kind from the parameters.
 */
export async function executeOnModal(scriptName: string, processingParamsJson: string, gpuType: string = DEFAULT_CLOUD_GPU_TYPE): Promise<void> {
  trackCloudRunRequested(scriptName, gpuType);
  const startTime = Date.now();
  const ownerUserId = getAuthenticatedUserId() ?? '';
  emitProcessingStage('preparing');
  let jobId: string | null = null;
  try {
    updateCloudJob({ cloudJobStartTime: startTime, cloudJobScript: scriptName, cloudJobGpuType: gpuType, cloudJobOwnerUserId: ownerUserId === '' ? null : ownerUserId });

    controlPlaneBaseUrl();
    await getFreshBearerToken();

    let params: Record<string, unknown>;
    try {
      const parsed: unknown = JSON.parse(processingParamsJson);
      params = parsed !== null && typeof parsed === 'object' && !Array.isArray(parsed) ? (parsed as Record<string, unknown>) : {};
    } catch (error) {
      throw new Error(`Invalid processing config JSON: ${failureMessage(error)}`);
    }
    const inputPath = textField(params, 'inputVideo') || textField(params, 'file');
    if (inputPath === '') throw new Error('Cloud processing config missing inputVideo/file path.');
    const outputDir = textField(params, 'outputDir');
    const outputFilename = textField(params, 'outputFilename');
    if (outputDir === '' || outputFilename === '') {
      throw new Error('Cloud processing config missing outputDir/outputFilename (required for R2 download).');
    }
    const fileSize = await inputFileSize(inputPath);
    if (fileSize === null) throw new Error('Unable to determine input file size for R2 upload.');
    const contentType = inputContentType(inputPath);
    const inputSha256 = await command(() => inputFingerprint(inputPath));
    if (inputSha256 === null) throw new Error('Unable to determine input file fingerprint for cloud upload.');

    trackCloudJobStateChanged('queued', scriptName, gpuType);
    const intentAnswer = await controlPlaneRequest('POST', '/api/create-job-intent', { fileSize, contentType, inputSha256 });
    if (!intentAnswer.ok) throw new Error(redactUrlQueries(refusalText('create-job-intent', intentAnswer)));
    let intentBody: unknown = null;
    try {
      intentBody = JSON.parse(intentAnswer.text);
    } catch {
      intentBody = null;
    }
    const intent = parseCreateJobIntentResponse(intentBody);
    jobId = intent.jobId;
    updateQueueState({ currentJobId: jobId });
    updateCloudJob({ activeCloudJobId: jobId });

    if (intent.uploadRequired && intent.uploadUrl) {
      emitProcessingStage('uploading');
      const uploadUrl = intent.uploadUrl;
      await command(() => r2StreamPutPresigned(uploadUrl, inputPath, contentType));
    } else {
      appendTerminalLog('[Cloud] Reusing existing input video from object storage.');
    }

    emitProcessingStage('provisioning');
    trackCloudJobStateChanged('running', scriptName, gpuType);
    const createdJobId = jobId;
    try {
      await withDatabaseRetries('updateJobStatus', () => writeJobStatus({ jobId: createdJobId, status: 'preparing' }));
      appendTerminalLog(`[Cloud] Job initialized: ${jobId}`);
    } catch (error) {
      appendTerminalLog(`[Cloud] Warning: Could not pre-initialize job record (${failureMessage(error).split('\n')[0]})`);
    }

    const started = await controlPlaneRequest('POST', '/api/process', { jobId, inputKey: intent.inputKey, processingParams: params, gpuType });
    if (!started.ok) throw new Error(redactUrlQueries(refusalText('process', started)));

    const end = await pollCloudJob(jobId);
    if (end.kind === 'stopped') return;

    emitProcessingStage('finalizing');
    const destination = await downloadCloudJobOutput(jobId, { folder: outputDir, fileName: outputFilename });
    emitCompletion(jobId, destination);
    appendTerminalLog(`[tavro] Cloud output downloaded: ${destination}`);
    await finalizeCloudJob(jobId, 'completed', { scriptName, startTime, gpuType, userId: ownerUserId, updateRemoteStatus: false });
  } catch (error) {
    if (isStopRequested(getQueueState())) return;
    const knownJobId = getActiveCloudJobId() ?? getQueueState().currentJobId ?? jobId;
    const remoteStop = error instanceof CloudJobCancelledRemotely;
    if (knownJobId) {
      // A job the server cancelled keeps its final status; any other failure is recorded as failed.
      await finalizeCloudJob(knownJobId, remoteStop ? 'stopped' : 'failed', {
        scriptName,
        startTime,
        gpuType,
        userId: ownerUserId,
        updateRemoteStatus: !remoteStop,
      });
    }
    if (error instanceof Error) throw new Error(redactUrlQueries(error.message));
    throw new Error(`Cloud execution failed: ${failureMessage(error)}`);
  }
}
