/**
 * A run of the queue: walks the queue from the top and handles one item at a
 * time, keeping the chunk manifest, the progress, the benchmarks and the
 * terminal lines around each item.
 */

import { deleteCheckpointFiles } from '../../../frontendCommandBridge';
import { appendTerminalLog, setTerminalLogs } from '../../terminal/terminalStore';
import {
  markChunkStatus,
  registerPendingChunk,
  setActiveChunkQueueItem,
  startChunkManifestRun,
  verifyChunkOutput,
} from '../queue/chunkManifest';
import { applyResumeAdjustedProgress } from '../queue/displayProgress';
import { errorText } from '../queue/errorText';
import { cleanupFiles, lastPathElement } from '../../../bridge/fileSystem';
import { normalizeQueueItemOutputFileName, outputOverInputText, resolveExpectedOutputPath, resolveQueueItemOutputPath } from '../queue/outputFiles';
import { getQueueState, STOP_CLEARED, updateQueueRuntimeState, updateQueueState } from '../queue/queueStore';
import { runQueueRecovery } from '../queue/recovery';
import { finalizeResumedOutputForItem } from '../queue/resumeTail';
import { shouldAbortQueueRun, type QueueLifecycle, type QueueRunController } from '../queue/runController';
import { reconcileTempArtifactsWithQueue } from '../queue/tempArtifacts';
import { RESUME_FIELD_NAMES, type QueueItem } from '../queue/types';
import { dropResumeData } from '../queue/resumeData';
import { FpsCollector } from '../telemetry/fpsCollector';
import { getProgressState, resetProgressState } from '../telemetry/progressStore';
import { collaborators, report } from './collaborators';
import { processQueuePipelineExecution } from './pipelineRunner';
import { processQueueItemExecution } from './queueItemExecution';
import { publishSnapshot } from './publishQueue';
import { terminalLine } from './terminalLines';

export const PROGRESS_POLL_MS = 500;
const VSPIPE_EXIT_TEXT = 'VSPipe failed with exit code';

export interface QueueRunOptions {
  /** Items the user marked "processing" to start this run; recovery leaves them alone. */
  startedItemIds?: readonly string[];
}

interface RunContext {
  controller: QueueRunController;
  token: number;
  snapshot: QueueItem[];
  collector: FpsCollector;
}

function publish(context: RunContext): void {
  publishSnapshot(context.snapshot);
}

/** A stop, or a newer run that took over the processor. */
function aborted(context: RunContext): boolean {
  return shouldAbortQueueRun(getQueueState(), context.controller) || context.controller.runToken !== context.token;
}

/** Every 500 ms: the engine's progress, resume-adjusted, onto the item while it is still queued. */
export function startQueueItemProgressMonitoring(item: QueueItem): ReturnType<typeof setInterval> {
  resetProgressFields();
  return setInterval(() => {
    const progress = getProgressState().progress;
    if (!(progress > 0)) return;
    const { items } = getQueueState();
    if (!items.some((queued) => queued.id === item.id)) return;
    item.progress = applyResumeAdjustedProgress(item, progress);
    updateQueueRuntimeState({ items: items.map((queued) => (queued.id === item.id ? { ...queued, progress: item.progress } : queued)) });
  }, PROGRESS_POLL_MS);
}

function resetProgressFields(): void {
  resetProgressState();
}

function logItemFailure(prefix: string, message: string): void {
  const line = `${prefix}${message}`;
  console.error(line);
  appendTerminalLog(line);
  terminalLine(line);
}

function clearResumeFields(item: QueueItem): void {
  for (const key of RESUME_FIELD_NAMES) delete item[key];
}

// Where the planned name is taken on disk, the back end writes under the next free one (" (2)") and
// says where it wrote; a run that joins no kept part to its output follows it.
function followReportedOutput(item: QueueItem): void {
  if (item.resumePartialPath) return;
  const reported = getProgressState().lastOutputPath;
  const planned = resolveQueueItemOutputPath(item);
  if (!reported || !planned || reported === planned) return;
  if (reported.slice(0, -lastPathElement(reported).length) !== planned.slice(0, -lastPathElement(planned).length)) return;
  item.outputFileName = lastPathElement(reported);
  if (item.resumeFinalOutputPath) item.resumeFinalOutputPath = reported;
}

async function processSingleItem(item: QueueItem, context: RunContext): Promise<void> {
  const normalizedName = normalizeQueueItemOutputFileName(item);
  if (normalizedName !== undefined && normalizedName !== item.outputFileName) item.outputFileName = normalizedName;
  const startedAt = Date.now();
  report(() => collaborators.analytics.jobStarted(item));
  setActiveChunkQueueItem(item.id);
  const chunkId = registerPendingChunk({ queueItem: item, outputDir: item.outputPath, expectedOutputFileName: item.outputFileName });
  markChunkStatus(chunkId, 'processing');
  item.status = 'processing';
  delete item.failureReason;
  publish(context);

  try {
    report(() => collaborators.presence.queueItem(item));
    context.collector.start();
    const clash = outputOverInputText(resolveExpectedOutputPath(item), item.resumeOriginalInputVideo || item.inputVideo);
    if (clash) throw new Error(`Failed to process ${item.type ?? 'item'}: ${clash}`);
    const monitor = startQueueItemProgressMonitoring(item);
    try {
      await processQueueItemExecution(item);
    } finally {
      clearInterval(monitor);
    }
    if (item.resumePartialPath && item.resumeFinalOutputPath && !aborted(context)) await finalizeResumedOutputForItem(item);

    if (aborted(context)) {
      context.collector.stop();
      item.status = 'stopped';
      item.progress = 0;
      publish(context);
      updateQueueState({ ...STOP_CLEARED });
      markChunkStatus(chunkId, 'stopped');
      report(() => collaborators.analytics.jobCancelled(item, Date.now() - startedAt, 'queue_stop_flag'));
      return;
    }

    followReportedOutput(item);
    // A job that ended without its output (cancelled on the back end's side) has not completed.
    const check = await verifyChunkOutput(chunkId, resolveQueueItemOutputPath(item));
    if (check === 'missing' || check === 'empty') {
      throw new Error(check === 'missing' ? 'Expected output file not found' : 'Output file is empty');
    }
    context.collector.record(item, context.collector.stop());
    item.status = 'completed';
    item.progress = 100;
    if (item.resumeFinalOutputPath) item.outputFileName = lastPathElement(item.resumeFinalOutputPath);
    if (item.resumePartialPath) {
      try {
        await deleteCheckpointFiles([item.resumePartialPath]);
      } catch {
        // a leftover checkpoint is pruned later
      }
    }
    await dropResumeAudioSource(item);
    clearResumeFields(item);
    report(() => collaborators.analytics.jobCompleted(item, Date.now() - startedAt));
  } catch (error) {
    context.collector.stop();
    const message = errorText(error);
    if (aborted(context)) {
      item.status = 'stopped';
      markChunkStatus(chunkId, 'stopped');
      report(() => collaborators.analytics.jobCancelled(item, Date.now() - startedAt, 'queue_abort'));
    } else {
      logItemFailure(`[QueueProcessor] Error processing item ${item.id}: `, message);
      item.status = 'failed';
      item.failureReason = message;
      markChunkStatus(chunkId, 'failed', message);
      if (!message.includes(VSPIPE_EXIT_TEXT)) appendTerminalLog(`[tavro] Error: ${message}`);
      report(() => collaborators.analytics.jobFailed(item, Date.now() - startedAt, 'execution', message));
    }
  } finally {
    await dropResumeAudioSource(item);
    publish(context);
    setActiveChunkQueueItem(null);
  }
}

/** The joined edited segments a resume's join took its sound from are not needed once the run of the item ended. */
async function dropResumeAudioSource(item: QueueItem): Promise<void> {
  const path = item.resumeAudioSourcePath;
  if (!path) return;
  delete item.resumeAudioSourcePath;
  await cleanupFiles([path]);
}

async function processPipelineItem(item: QueueItem, context: RunContext): Promise<void> {
  const startedAt = Date.now();
  report(() => collaborators.analytics.jobStarted(item));
  item.status = 'processing';
  delete item.failureReason;
  item.currentStepIndex = 0;
  publish(context);
  try {
    await processQueuePipelineExecution({
      pipelineItem: item,
      queue: context.snapshot,
      isProcessing: () => context.controller.isProcessing,
      processItem: async (stepItem) => {
        context.collector.start();
        try {
          await processQueueItemExecution(stepItem);
        } catch (error) {
          context.collector.stop();
          throw error;
        }
        context.collector.record(stepItem, context.collector.stop());
      },
    });
    if (aborted(context)) {
      item.status = 'stopped';
      item.progress = 0;
      publish(context);
      updateQueueState({ ...STOP_CLEARED });
      report(() => collaborators.analytics.jobCancelled(item, Date.now() - startedAt, 'queue_stop_flag'));
    } else {
      item.status = 'completed';
      item.progress = 100;
      dropResumeData(item);
      report(() => collaborators.analytics.jobCompleted(item, Date.now() - startedAt));
    }
  } catch (error) {
    const message = errorText(error);
    if (aborted(context)) {
      item.status = 'stopped';
      report(() => collaborators.analytics.jobCancelled(item, Date.now() - startedAt, 'queue_abort'));
    } else {
      logItemFailure(`[QueueProcessor] Pipeline ${item.id} failed: `, message);
      item.status = 'failed';
      item.failureReason = message;
      if (!message.includes(VSPIPE_EXIT_TEXT)) appendTerminalLog(`[tavro] Pipeline Error: ${message}`);
      report(() => collaborators.analytics.jobFailed(item, Date.now() - startedAt, 'pipeline_execution', message));
    }
  }
  publish(context);
}

/** Brings the snapshot in line with the store before the item at `position` runs. */
function resync(context: RunContext, position: number): void {
  const stored = getQueueState().items;
  if (stored.length !== context.snapshot.length) {
    context.snapshot = [...stored];
    return;
  }
  for (let index = position; index < context.snapshot.length; index++) {
    const current = context.snapshot[index]!;
    const fresh = stored.find((candidate) => candidate.id === current.id);
    if (fresh && fresh.status === current.status) context.snapshot[index] = fresh;
  }
}

export async function startQueueRun(controller: QueueRunController, options: QueueRunOptions = {}): Promise<void> {
  if (controller.lifecycle !== 'idle') return;
  controller.lifecycle = 'starting';
  updateQueueState({ ...STOP_CLEARED, currentJobId: null });
  setTerminalLogs([`[tavro] --- Queue run started ${new Date().toISOString()} ---`]);
  resetProgressState();
  controller.isProcessing = true;
  controller.lifecycle = 'running';
  const token = (controller.runToken ?? 0) + 1;
  controller.runToken = token;
  const context: RunContext = { controller, token, snapshot: [...getQueueState().items], collector: new FpsCollector() };

  try {
    if (context.snapshot.length === 0) {
      controller.isProcessing = false;
      return;
    }
    report(() => collaborators.presence.queueRunStarted(context.snapshot.length));
    const actions = runQueueRecovery(context.snapshot, (items) => updateQueueState({ items }), { startedItemIds: options.startedItemIds });
    if (actions.length > 0) appendTerminalLog(`[tavro] Applied ${actions.length} recovery actions before resume.`);

    context.snapshot = [...getQueueState().items];
    startChunkManifestRun(context.snapshot.map((item) => item.id));
    await reconcileTempArtifactsWithQueue(context.snapshot);

    for (let position = 0; position < context.snapshot.length; position++) {
      resync(context, position);
      if (position >= context.snapshot.length) break;
      if (aborted(context)) {
        updateQueueState({ ...STOP_CLEARED });
        setActiveChunkQueueItem(null);
        break;
      }
      // The run works on its own copies and publishes them.
      const item = { ...context.snapshot[position]! };
      context.snapshot[position] = item;
      if (!item.type && !item.isPipeline && !item.studioPlan) {
        item.status = 'failed';
        publish(context);
        continue;
      }
      if (item.status !== 'pending' && item.status !== 'processing') continue;
      if (item.isPipeline && (item.pipelineSteps?.length ?? 0) > 0) await processPipelineItem(item, context);
      else await processSingleItem(item, context);
      // A stopped item ends the run, also when the stop reached it through the queue's stop flags
      // (which the item's end clears) before the processor's own stop arrived: going on would start
      // the next item, which that late stop or a new run would then take as theirs.
      if ((item.status as QueueItem['status']) === 'stopped' || !controller.isProcessing || controller.runToken !== token) break;
    }
  } catch (error) {
    const line = `[QueueProcessor] Error during queue processing: ${errorText(error)}`;
    console.error(line);
    appendTerminalLog(line);
    terminalLine(line);
  } finally {
    try {
      await reconcileTempArtifactsWithQueue(getQueueState().items);
    } catch {
      // artefacts are reconciled again at the next run
    }
    // A run that was stopped and replaced by a newer one leaves the processor to that run; a run
    // that ends while its stop is still under way leaves the processor to the stop.
    if (controller.runToken === token) {
      setActiveChunkQueueItem(null);
      controller.isProcessing = false;
      if ((controller.lifecycle as QueueLifecycle) !== 'stopping') controller.lifecycle = 'idle';
      report(() => collaborators.presence.idle());
    }
  }
}
