/** The stop of a run: ends the back end's processes, keeps the partial output when asked, marks the run stopped. */

import { finalizePartialOutput, killInferenceProcesses, killModalCloud } from '../../../frontendCommandBridge';
import { appendTerminalLog } from '../../../stores/terminalStore';
import { finalizeCloudJob, getActiveCloudJobId, getCloudJobState, requestCloudJobStop, resetCloudState } from '../../cloud';
import { collaborators, report } from '../runner/collaborators';
import { markAllProcessingChunksStopped } from './chunkManifest';
import { getQueueState, STOP_REQUESTED, updateQueueRuntimeState, updateQueueState } from './queueStore';
import type { QueueRunController } from './runController';

/** Ends a local cloud launcher if one runs, asks the cloud job to stop and records the stop. */
async function stopCloudJob(): Promise<void> {
  const activeJobId = getActiveCloudJobId();
  if (activeJobId) {
    try {
      await killModalCloud();
    } catch {
      // no local launcher runs
    }
  }
  const jobId = getQueueState().currentJobId ?? activeJobId;
  if (!jobId) return;
  let accepted = false;
  try {
    accepted = await requestCloudJobStop(jobId);
  } catch {
    accepted = false;
  }
  if (!accepted) {
    appendTerminalLog(`[Cloud] Failed to send stop signal for job ${jobId}. Remote processing may still be running.`);
    return;
  }
  const state = getCloudJobState();
  if (state.startTime !== null && state.script) {
    await finalizeCloudJob(jobId, 'stopped', {
      scriptName: state.script,
      startTime: state.startTime,
      gpuType: state.gpuType,
      userId: state.userId,
      updateRemoteStatus: false,
    });
  }
  updateQueueRuntimeState({ currentJobId: null });
  resetCloudState();
}

export async function stopQueueRun(controller: QueueRunController): Promise<void> {
  if (controller.lifecycle === 'stopping') return;
  controller.lifecycle = 'stopping';
  controller.isProcessing = false;
  try {
    report(() => collaborators.presence.idle());
    updateQueueState({ ...STOP_REQUESTED });
    const keepPartialFile = getQueueState().keepPartialFile;

    await stopCloudJob();

    try {
      await killInferenceProcesses();
    } catch (error) {
      console.error('Failed to kill inference processes:', error);
    }
    if (keepPartialFile) {
      try {
        await finalizePartialOutput();
        updateQueueState({ keepPartialFile: false });
        appendTerminalLog('[tavro] Process stopped. Partial file saved.');
      } catch {
        appendTerminalLog('[tavro] Process stopped. Saving the partial file failed; the interface now attempts a checkpoint capture.');
      }
    }

    appendTerminalLog('[tavro] Process stopped by user.');
    markAllProcessingChunksStopped();
    const { items } = getQueueState();
    if (items.some((item) => item.status === 'processing')) {
      updateQueueState({
        items: items.map((item) => (item.status === 'processing' ? { ...item, status: 'stopped' as const, progress: 0 } : item)),
      });
    }
  } finally {
    controller.lifecycle = 'idle';
  }
}
