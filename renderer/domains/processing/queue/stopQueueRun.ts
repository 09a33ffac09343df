/** The stop of a run: ends the back end's processes, keeps the partial output when asked, marks the run stopped. */

import { finalizePartialOutput, killInferenceProcesses, killModalCloud } from '../../../frontendCommandBridge';
import { appendTerminalLog } from '../../../stores/terminalStore';
import { collaborators, report } from '../runner/collaborators';
import { markAllProcessingChunksStopped } from './chunkManifest';
import { getQueueState, STOP_REQUESTED, updateQueueRuntimeState, updateQueueState } from './queueStore';
import type { QueueRunController } from './runController';

export async function stopQueueRun(controller: QueueRunController): Promise<void> {
  if (controller.lifecycle === 'stopping') return;
  controller.lifecycle = 'stopping';
  controller.isProcessing = false;
  try {
    report(() => collaborators.presence.idle());
    updateQueueState({ ...STOP_REQUESTED });
    const keepPartialFile = getQueueState().keepPartialFile;

    const cloud = collaborators.cloud;
    if (cloud?.getActiveJobId()) {
      try {
        await killModalCloud();
      } catch {
        // the cloud process may already be gone
      }
    }
    const jobId = getQueueState().currentJobId ?? cloud?.getActiveJobId() ?? null;
    if (jobId) {
      let accepted = false;
      try {
        accepted = cloud ? await cloud.stopJob(jobId) : false;
      } catch {
        accepted = false;
      }
      if (!accepted) {
        appendTerminalLog(`[Cloud] Failed to send stop signal for job ${jobId}. Remote processing may still be running.`);
      } else {
        updateQueueRuntimeState({ currentJobId: null });
        cloud?.reset();
      }
    }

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
