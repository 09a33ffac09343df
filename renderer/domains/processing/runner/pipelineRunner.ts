/**
 * Runs a pipeline item's steps in order, each as a transient single item; the
 * output of one step is the input of the next. Middle outputs go to the
 * item's temporary folder, which an interrupted run keeps so that the next
 * run resumes at the first unfinished step.
 */

import { appendTerminalLog, setTerminalLogs } from '../../terminal/terminalStore';
import { markChunkStatus, registerPendingChunk, setActiveChunkQueueItem, verifyChunkOutput } from '../queue/chunkManifest';
import { errorText } from '../queue/errorText';
import { cleanupDir, cleanupFiles, fileSystem } from '../../../bridge/fileSystem';
import { createPipelineTempDir, ensureFileExtension, generatePipelineFilename, outputOverInputText, pipelineTempDirPath } from '../queue/outputFiles';
import { getQueueState, isStopRequested, updateQueueRuntimeState } from '../queue/queueStore';
import { EFFECT_QUEUE_KEYS } from '../effects/effectParamSchema';
import { publishSnapshot } from './publishQueue';
import { CUSTOM_PLUGIN_FIELD_NAMES, type PipelineStep, type QueueItem } from '../queue/types';
import { getProgressState, updateProgressState } from '../telemetry/progressStore';
import { collaborators, report } from './collaborators';
import { normalizeFrameSize, passResizeResolution, scaleFrameSize } from './frameSize';
import { legacyContainerDotFromEncoderSettings } from './neighbours';
import { INTERMEDIATE_CONTAINER } from '../pipelineBuilder/passResizeEncode';

export const STEP_PROGRESS_POLL_MS = 500;

export interface PipelineRunOptions {
  pipelineItem: QueueItem;
  /** The run's snapshot of the queue; published as a new list after each change. */
  queue: QueueItem[];
  isProcessing: () => boolean;
  processItem: (stepItem: QueueItem) => Promise<void>;
}

const STEP_FIELDS = [
  'engine',
  'model',
  'backend',
  'interpolationMultiplier',
  'scale',
  'sceneDetection',
  'frameskip',
  'sensitivity',
  'sensitivity_value',
  'mlSceneDetection',
  'sceneModel',
  ...CUSTOM_PLUGIN_FIELD_NAMES,
] as const;

function interrupted(isProcessing: () => boolean): boolean {
  return isStopRequested(getQueueState()) || !isProcessing();
}

function publish(queue: QueueItem[]): void {
  publishSnapshot(queue, { persist: false });
}

function finalContainer(item: QueueItem, step: PipelineStep): string {
  return legacyContainerDotFromEncoderSettings(item.encoderSettings) || item.container || step.container || '.mp4';
}

export function intermediateFileName(itemId: string, index: number): string {
  return `pipeline_${itemId}_step${index}.${INTERMEDIATE_CONTAINER}`;
}

/** The transient single item that runs step `index`. */
export function buildStepItem(options: {
  item: QueueItem;
  step: PipelineStep;
  index: number;
  isLast: boolean;
  input: string;
  outputDir: string;
  outputFileName: string;
  frameSize: string;
  container: string;
}): QueueItem {
  const { item, step, index, isLast } = options;
  const stepItem: QueueItem = {
    id: `${item.id}_step${index}`,
    type: step.type === 'hdr_convert' ? 'color_fix' : step.type,
    isPipeline: false,
    createdAt: new Date().toISOString(),
    status: 'processing',
    progress: 0,
    inputVideo: options.input,
    outputPath: options.outputDir,
    outputFileName: options.outputFileName,
    dimensions: options.frameSize,
  };
  const target = stepItem as Record<string, unknown>;
  const source = step as Record<string, unknown>;
  for (const key of [...STEP_FIELDS, ...EFFECT_QUEUE_KEYS]) if (source[key] !== undefined) target[key] = source[key];
  if (step.type === 'pass_resize' && step.passResizeLongestEdge !== undefined) stepItem.passResizeLongestEdge = step.passResizeLongestEdge;
  // The HDR conversion runs as a colour-fix job whose engine label picks the HDR script.
  if (step.type === 'hdr_convert' && !stepItem.engine) stepItem.engine = 'hdr_convert';
  const useModal = step.useModal ?? item.useModal;
  if (useModal !== undefined) stepItem.useModal = useModal;
  const gpuType = step.gpuType ?? item.gpuType;
  if (gpuType !== undefined) stepItem.gpuType = gpuType;
  if (isLast) {
    const codec = item.codec ?? step.codec;
    if (codec !== undefined) stepItem.codec = codec;
    stepItem.container = options.container;
    const params = item.ffmpegParams ?? step.ffmpegParams;
    if (params !== undefined) stepItem.ffmpegParams = params;
    const encoder = item.encoderSettings ?? step.encoderSettings;
    if (encoder !== undefined) stepItem.encoderSettings = encoder;
  } else {
    if (step.codec !== undefined) stepItem.codec = step.codec;
    if (step.container !== undefined) stepItem.container = step.container;
    if (step.ffmpegParams !== undefined) stepItem.ffmpegParams = step.ffmpegParams;
    const encoder = step.encoderSettings ?? (step.type === 'pass_resize' ? item.encoderSettings : undefined);
    if (encoder !== undefined) stepItem.encoderSettings = encoder;
  }
  return stepItem;
}

function advanceFrameSize(size: string, step: PipelineStep): string {
  if (step.type === 'upscaling') return scaleFrameSize(size, step.scale);
  if (step.type === 'pass_resize' && typeof step.passResizeLongestEdge === 'number' && step.passResizeLongestEdge >= 64) {
    return passResizeResolution(size, step.passResizeLongestEdge);
  }
  return size;
}

function publishStepInfo(steps: PipelineStep[], current: number): void {
  updateProgressState({
    pipelineInfo: {
      isPipeline: true,
      totalSteps: steps.length,
      currentStep: current,
      steps: steps.map((step, index) => ({
        type: step.type,
        status: index < current ? 'completed' : index === current ? 'processing' : 'pending',
      })),
    },
  });
}

export async function runQueuePipelineSteps(options: PipelineRunOptions & { tempDir: string }): Promise<{ intermediateFiles: string[] }> {
  const { pipelineItem: item, queue, tempDir, processItem, isProcessing } = options;
  const steps = item.pipelineSteps ?? [];
  const intermediateFiles: string[] = [];
  let input = item.inputVideo;
  let frameSize = normalizeFrameSize(item.dimensions);

  // The last step writes the item's output: never over the item's own input.
  const lastContainer = finalContainer(item, steps[steps.length - 1]!);
  const finalName = item.outputFileName ? ensureFileExtension(item.outputFileName, lastContainer) : generatePipelineFilename(item, { container: lastContainer });
  const clash = outputOverInputText(await fileSystem.join(item.outputPath, finalName), item.resumeOriginalInputVideo || item.inputVideo);
  if (clash) throw new Error(`Failed to run pipeline: ${clash}`);

  let start = 0;
  while (start < steps.length) {
    const step = steps[start]!;
    if (step.status !== 'completed' || !step.outputFile) break;
    let exists = false;
    try {
      exists = await fileSystem.exists(step.outputFile);
    } catch {
      exists = false;
    }
    if (!exists) break;
    input = step.outputFile;
    frameSize = advanceFrameSize(frameSize, step);
    start += 1;
  }
  if (start > 0) appendTerminalLog(`[tavro] Resuming pipeline from step ${start + 1}/${steps.length}.`);

  for (let index = start; index < steps.length; index++) {
    const step = steps[index]!;
    const isLast = index === steps.length - 1;
    if (interrupted(isProcessing)) throw new Error('Pipeline processing stopped by user');
    setActiveChunkQueueItem(item.id);
    const container = finalContainer(item, step);
    updateProgressState({ progress: 0, totalFrames: 0, currentFrame: 0, runFrames: 0, fpsText: '', etaText: '' });
    updateQueueRuntimeState({ currentJobId: null });
    item.currentStepIndex = index;
    step.status = 'processing';
    step.progress = 0;
    publishStepInfo(steps, index);
    publish(queue);
    try {
      appendTerminalLog(`[tavro] ─── Pipeline Step ${index + 1}/${steps.length}: ${step.type} ───`);
    } catch {
      // a lost line does not stop the step
    }

    let outputDir: string;
    let outputName: string;
    if (isLast) {
      outputName = finalName;
      outputDir = item.outputPath;
      item.outputFileName = outputName;
    } else {
      outputName = intermediateFileName(item.id, index);
      outputDir = tempDir;
    }
    const output = await fileSystem.join(outputDir, outputName);
    if (!isLast) intermediateFiles.push(output);
    step.outputFile = output;
    const chunkId = registerPendingChunk({ queueItem: item, pipelineStepId: step.id, outputDir, expectedOutputFileName: outputName });
    markChunkStatus(chunkId, 'processing');

    const stepItem = buildStepItem({ item, step, index, isLast, input, outputDir, outputFileName: outputName, frameSize, container });
    report(() => collaborators.presence.queueItem(stepItem, { pipelineStep: index + 1, pipelineTotal: steps.length }));

    const weight = 100 / steps.length;
    const poll = setInterval(() => {
      const p = getProgressState().progress;
      if (p > 0) {
        step.progress = p;
        item.progress = Math.round(index * weight + (p / 100) * weight);
        publish(queue);
      }
    }, STEP_PROGRESS_POLL_MS);
    try {
      await processItem(stepItem);
    } catch (error) {
      clearInterval(poll);
      step.status = 'failed';
      const text = errorText(error);
      markChunkStatus(chunkId, text.includes('stopped by user') ? 'stopped' : 'failed', text);
      // The step's prefix says that it failed: the job's own prefixes ("color_fix failed: ",
      // "Pipeline failed: ") would only say it again before the cause.
      throw new Error(`Pipeline step ${index + 1} (${step.type}) failed: ${text.replace(/^(?:\w+ failed: )+/, '')}`);
    }
    clearInterval(poll);
    step.status = 'completed';
    step.progress = 100;
    await verifyChunkOutput(chunkId, output);

    input = output;
    frameSize = advanceFrameSize(frameSize, step);
    if (isLast) updateProgressState({ lastOutputPath: output });
    publish(queue);
  }
  return { intermediateFiles };
}

export async function processQueuePipelineExecution(options: PipelineRunOptions): Promise<void> {
  const { pipelineItem: item, isProcessing } = options;
  const steps = item.pipelineSteps ?? [];
  if (steps.length === 0) throw new Error('Pipeline has no steps');
  setTerminalLogs([`[tavro] Starting pipeline with ${steps.length} steps`]);
  publishStepInfo(steps, 0);
  updateProgressState({
    pipelineInfo: { isPipeline: true, totalSteps: steps.length, currentStep: 0, steps: steps.map((s) => ({ type: s.type, status: 'pending' })) },
  });

  // Only the item's own folder is reused and later deleted; a stored path elsewhere is ignored.
  let tempDir: string | undefined;
  const ownFolder = await pipelineTempDirPath(item.id);
  if (item.pipelineResumeTempDir === ownFolder) {
    try {
      if (await fileSystem.exists(ownFolder)) tempDir = ownFolder;
    } catch {
      tempDir = undefined;
    }
  }
  if (!tempDir) {
    tempDir = await createPipelineTempDir(item.id);
    item.pipelineResumeTempDir = tempDir;
  }

  let intermediateFiles: string[] = [];
  try {
    ({ intermediateFiles } = await runQueuePipelineSteps({ ...options, tempDir }));
    updateProgressState({ pipelineInfo: null });
  } finally {
    setActiveChunkQueueItem(null);
    if (!interrupted(isProcessing)) {
      await cleanupFiles(intermediateFiles);
      await cleanupDir(tempDir);
      delete item.pipelineResumeTempDir;
    }
  }
}
