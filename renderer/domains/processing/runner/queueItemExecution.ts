/** Runs one single queue item: a studio render, or a job through the inference dispatcher. */

import { runStudioPlan, validateStudioPlan } from '../../../frontendCommandBridge';
import { listenEvent, type Unlisten } from '../../../services/shell';
import { getResourceLimits, getSettings } from '../../settings/settingsStore';
import { appendTerminalLog } from '../../terminal/terminalStore';
import { errorText } from '../queue/errorText';
import { cleanupFiles, fileSystem, lastPathElement } from '../../../bridge/fileSystem';
import { prepareResumeTailClip, type PreparedResumeState } from '../queue/resumeTail';
import { isManagedTempPath } from '../queue/tempArtifacts';
import { getQueueState, updateQueueRuntimeState } from '../queue/queueStore';
import type { QueueItem } from '../queue/types';
import { collaborators, report } from './collaborators';
import {
  processEffect,
  processInterpolation,
  processPassResize,
  processRestoration,
  processUpscaling,
  processWithAlpha,
  runPostProcessing,
} from './inferenceDispatcher';
import { convertToOldFormat } from './legacyAdapter';
import { EFFECT_JOB_TYPES, INFERENCE_TYPES, isEffectJobType } from '../effects/effectParamSchema';
import { createDir, detectAlphaChannel, extractAndConcatSegments } from '../../../bridge/processingCommands';

/** Types that run through the inference dispatcher even when the item carries a studio plan. */
export const ROUTED_TYPES: readonly string[] = [...INFERENCE_TYPES, ...EFFECT_JOB_TYPES];

export const STUDIO_DEFAULT_FFMPEG_ARGS = '-vf scale=ceil(iw/2)*2:ceil(ih/2)*2 -c:v libx264 -preset medium -crf 20 -pix_fmt yuv420p';
export const DEFAULT_FRAME_SIZE = '1920 x 1080';

const isRouted = (type: string | undefined) => type !== undefined && ROUTED_TYPES.includes(type);

function newRunId(): string {
  const cryptoApi = (globalThis as { crypto?: { randomUUID?: () => string } }).crypto;
  return typeof cryptoApi?.randomUUID === 'function' ? cryptoApi.randomUUID() : `studio-${Date.now()}`;
}

async function renderStudioPlan(item: QueueItem): Promise<void> {
  const plan = item.studioPlan!;
  const validation = await validateStudioPlan(plan);
  if (!validation.valid) throw new Error(`Invalid studio plan: ${(validation.reasons ?? []).join('; ')}`);
  report(() => collaborators.presence.studioExport());
  const runId = newRunId();
  const settings = getSettings();
  let unlisten: Unlisten | undefined;
  try {
    unlisten = await listenEvent('studio-run-stage', ({ payload }) => {
      if (!payload || payload.runId !== runId) return;
      if (payload.stage === 'step_started' && payload.stepType) appendTerminalLog(`[studio] ${payload.stage} (${payload.stepType})`);
      else if (payload.stage === 'run_failed' && payload.message) appendTerminalLog(`[studio] run failed: ${payload.message}`);
      else appendTerminalLog(`[studio] ${payload.stage}`);
    });
  } catch (error) {
    console.error('[QueueProcessor] Failed to listen to studio-run-stage:', error);
  }
  try {
    const result = await runStudioPlan({
      plan,
      runId,
      outputDir: item.outputPath,
      ...(item.outputFileName ? { outputFilename: item.outputFileName } : {}),
      ffmpegParams: item.encoderSettings?.rawOverride || item.ffmpegParams || STUDIO_DEFAULT_FFMPEG_ARGS,
      extension: item.encoderSettings?.container || item.container || 'mp4',
      streams: item.streams ?? settings.numStreams,
      fp16: item.fp16 ?? settings.fp16,
      maxResolution: item.maxResolution ?? settings.maxResolution,
      resourceLimits: getResourceLimits() as unknown as Record<string, unknown>,
    });
    appendTerminalLog(
      `[studio] Rendered ${result.segmentCount} segments with ${result.processedStepCount} effect steps in ${Math.round(result.renderMs)} ms`,
    );
    appendTerminalLog(`[studio] Output: ${result.outputPath}`);
    // The render names its own file; the queue's output check looks for that file.
    item.outputFileName = lastPathElement(result.outputPath);
  } finally {
    unlisten?.();
  }
}

/** Runs the item's job; resolves when its output is complete and throws the failure otherwise. */
export async function processQueueItemExecution(item: QueueItem): Promise<void> {
  if (item.studioPlan && !isRouted(item.type)) {
    await renderStudioPlan(item);
    return;
  }
  if (item.studioPlan) {
    appendTerminalLog('[tavro] Studio plan present but item has a processing type — using inference pipeline instead of Studio export.');
  }
  delete item.resumeTempOutputDir;

  let input = item.resumeTempInputPath || item.inputVideo;
  let joinedSegments: string | undefined;
  if (!item.resumeTempInputPath && item.editedSegments && item.editedSegments.length > 0) {
    const folder = await fileSystem.join(await fileSystem.appDataDir(), 'temp');
    try {
      await createDir(folder);
    } catch {
      // it may exist
    }
    const target = await fileSystem.join(folder, `edited_${Date.now()}.mp4`);
    joinedSegments = await extractAndConcatSegments(item.editedSegments, target);
    input = joinedSegments;
  }

  // Set afresh by this run's resume preparation.
  delete item.resumeAudioSourcePath;
  delete item.resumeFfmpegParams;
  let prepared: PreparedResumeState | null = null;
  try {
    prepared = await prepareResumeTailClip(item, input);
    if (prepared) {
      // An edited item keeps naming its own source, not the segments joined for this run.
      if (!joinedSegments) item.inputVideo = input;
      item.outputFileName = prepared.outputFileName;
      item.resumeTempInputPath = prepared.clipPath;
      item.resumeBaseSeconds = prepared.startSeconds;
      item.resumeFinalOutputPath = prepared.finalOutputPath;
      item.resumeOriginalInputVideo = item.resumeOriginalInputVideo || item.inputVideo;
      // The join gives the result the sound of what the job runs on: the joined segments stay until then.
      if (joinedSegments) item.resumeAudioSourcePath = joinedSegments;
      input = prepared.clipPath;
    }
  } catch (error) {
    appendTerminalLog(`[tavro] Resume preparation error: ${errorText(error)}`);
    appendTerminalLog('[tavro] Falling back to full restart for this item.');
    // The whole source runs now: nothing is to be joined to its output afterwards.
    delete item.resumePartialPath;
    delete item.resumeTempInputPath;
    delete item.resumeTempOutputDir;
  }

  const converted = convertToOldFormat({ ...item, inputVideo: input });
  if (!converted.dimensions && item.type !== 'restoration') converted.dimensions = DEFAULT_FRAME_SIZE;
  if (prepared) {
    // The join encodes the joined frames as this job encodes its own.
    item.resumeFfmpegParams = converted.params;
    // A stop during this run joins its frames to the checkpoint's kept ones: the stop reads them from the store.
    const { resumeKeptFrames, resumeBaseSeconds, resumeFinalOutputPath, resumeOriginalInputVideo, outputFileName, resumeFfmpegParams } = item;
    updateQueueRuntimeState({
      items: getQueueState().items.map((queued) =>
        queued.id === item.id
          ? { ...queued, resumeKeptFrames, resumeBaseSeconds, resumeFinalOutputPath, resumeOriginalInputVideo, outputFileName, resumeFfmpegParams }
          : queued,
      ),
    });
  }

  try {
    const type = item.type;
    if (getSettings().enableTransparency && type === 'interpolation' && (await detectAlphaChannel(converted.file))) {
      await processWithAlpha(converted, item);
    } else if (type === 'interpolation') await processInterpolation(converted, item);
    else if (type === 'upscaling') await processUpscaling(converted, item);
    else if (type === 'pass_resize') await processPassResize(converted, item);
    else if (type === 'restoration') await processRestoration(converted, item);
    else if (isEffectJobType(type)) await processEffect(converted, item);
    else throw new Error(`Unknown processing type: ${String(type)}`);
  } finally {
    // Only clips the queue cut itself are deleted; a stored path elsewhere stays untouched.
    const tail = item.resumeTempInputPath && isManagedTempPath(item.resumeTempInputPath) ? item.resumeTempInputPath : undefined;
    await cleanupFiles([joinedSegments === item.resumeAudioSourcePath ? undefined : joinedSegments, tail]);
    delete item.resumeTempInputPath;
  }
  await runPostProcessing(converted, item);
}
