/** The stop of a run: ends the back end's processes, keeps the partial output when asked, marks the run stopped. */

import { finalizePartialOutput, killInferenceProcesses, killModalCloud } from '../../../frontendCommandBridge';
import { appendTerminalLog } from '../../terminal/terminalStore';
import { finalizeCloudJob, getActiveCloudJobId, getCloudJobState, requestCloudJobStop, resetCloudState } from '../cloud';
import { collaborators, report } from '../runner/collaborators';
import { markAllProcessingChunksStopped } from './chunkManifest';
import { getQueueState, STOP_REQUESTED, updateQueueState } from './queueStore';
import type { QueueRunController } from './runController';
import type { QueueItem } from './types';

/** Longest wait for the stopped run to unwind before the stop marks what it left running. */
export const RUN_UNWIND_LIMIT_MS = 15000;

/** Ends a local cloud launcher if one runs, asks the cloud job `jobId` to stop and records the stop. */
async function stopCloudJob(jobId: string | null, activeJobId: string | null): Promise<void> {
  if (activeJobId) {
    try {
      await killModalCloud();
    } catch {
      // no local launcher runs
    }
  }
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
  // Written through to storage: a start-up after this must not follow the stopped job again, even
  // when the item's own "stopped" was written before this point.
  updateQueueState({ currentJobId: null });
  resetCloudState();
}

/** Resolves when `run` settles or after `ms`, whichever comes first. */
function settledWithin(run: Promise<void> | undefined, ms: number): Promise<void> {
  if (!run) return Promise.resolve();
  return new Promise<void>((resolve) => {
    const timer = setTimeout(resolve, ms);
    run.then(
      () => {
        clearTimeout(timer);
        resolve();
      },
      () => {
        clearTimeout(timer);
        resolve();
      },
    );
  });
}

/**
 * Stops the current run. Everything the stop rewrites is what belonged to that run when the stop
 * began: its running items and its cloud job. A new run starts only once the stop is over (the
 * lifecycle stays "stopping" until then), so nothing of the next run is touched.
 */
export async function stopQueueRun(controller: QueueRunController): Promise<void> {
  if (controller.lifecycle === 'stopping') return;
  controller.lifecycle = 'stopping';
  controller.isProcessing = false;
  const atStop = getQueueState();
  const runningIds = new Set(atStop.items.filter((item) => item.status === 'processing').map((item) => item.id));
  const activeCloudJobId = getActiveCloudJobId();
  const cloudJobId = atStop.currentJobId ?? activeCloudJobId;
  try {
    report(() => collaborators.presence.idle());
    updateQueueState({ ...STOP_REQUESTED });
    const keepPartialFile = getQueueState().keepPartialFile;

    await stopCloudJob(cloudJobId, activeCloudJobId);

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
    await settledWithin(controller.runDone, RUN_UNWIND_LIMIT_MS);
    markAllProcessingChunksStopped();
    const { items } = getQueueState();
    const leftRunning = (item: QueueItem) => item.status === 'processing' && runningIds.has(item.id);
    if (items.some(leftRunning)) {
      updateQueueState({
        items: items.map((item) => (leftRunning(item) ? { ...item, status: 'stopped' as const, progress: 0 } : item)),
      });
    }
  } finally {
    controller.lifecycle = 'idle';
  }
}
