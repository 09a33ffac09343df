/**
 * Runs one converted queue item through the back end's job command of its
 * kind, with terminal lines and the back end's log shown while it runs. Each
 * process function resolves when the job's output is complete and throws the
 * failure text otherwise.
 */

import { validatePluginParameters } from '../../../frontendCommandBridge';
import { appendTerminalLog } from '../../terminal/terminalStore';
import { getSettings } from '../../settings/settingsStore';
import { errorText } from '../queue/errorText';
import { getQueueState, isStopRequested } from '../queue/queueStore';
import type { QueueItem } from '../queue/types';
import { processAlphaPipeline } from './alphaProcessing';
import { hasCloudEffectScript, runInCloud, shouldUseModal } from './cloudRun';
import { probeAndUpdateInterpolationFrameCount } from './frameProbe';
import type { OldFormatItem } from './legacyAdapter';
import { interpolationCommandForEngine, normalizeInterpolationRouting, buildEffectParams } from './neighbours';
import { runPostProcessingJob } from './postProcessing';
import {
  buildEffectRequest,
  buildInterpolationRequest,
  buildRestorationRequest,
  buildUpscalingRequest,
  effectTypeOf,
  requireOutputDir,
} from './requests';
import { attachBackendLog, terminalLine } from './terminalLines';
import type { JobCommandName } from '../../../bridge/commandTable';
import { runJobCommand, runPassResize, startStatsMonitoring, stopStatsMonitoring } from '../../../bridge/processingCommands';

/** A failure of the job command, carried on with its text unchanged. */
function failureOf(error: unknown): Error {
  return error instanceof Error ? error : new Error(errorText(error));
}

function reportFailure(error: unknown): void {
  if (!isStopRequested(getQueueState())) terminalLine(`[tavro] Error: ${errorText(error)}`);
}

/** The part of a job's answer that says its result lacks the source's sound. */
const SOUND_PROBLEM = /; (the sound could not be copied: [\s\S]*)$/;

/** A completed job's answer may say that its result lacks the source's sound: the item then says so too. */
function noteCompletion(queueItem: QueueItem, answer: unknown): void {
  delete queueItem.completionNote;
  const problem = typeof answer === 'string' ? SOUND_PROBLEM.exec(answer)?.[1] : undefined;
  if (!problem) return;
  queueItem.completionNote = problem.charAt(0).toUpperCase() + problem.slice(1);
  terminalLine(`[tavro] ${queueItem.completionNote}`);
}

async function runLocalJob(command: JobCommandName, request: Record<string, unknown>, lines: { start: string; done: string }, stats: boolean): Promise<unknown> {
  const detach = await attachBackendLog();
  if (stats) {
    try {
      await startStatsMonitoring();
    } catch (error) {
      console.error('[inferenceDispatcher] Failed to start stats monitoring:', error);
    }
  }
  try {
    terminalLine(lines.start);
    const answer = await runJobCommand(command, request);
    terminalLine(lines.done);
    return answer;
  } catch (error) {
    reportFailure(error);
    throw failureOf(error);
  } finally {
    if (stats) {
      try {
        await stopStatsMonitoring();
      } catch {
        // monitoring ends with the job anyway
      }
    }
    detach();
  }
}

export async function processInterpolation(item: OldFormatItem, queueItem: QueueItem): Promise<void> {
  if (shouldUseModal(queueItem)) return runInCloud('interpolation', item, queueItem);
  requireOutputDir(item, 'interpolation');
  const route = normalizeInterpolationRouting(item.engine, queueItem.backend ?? item.backend);
  const settings = getSettings();
  const request = buildInterpolationRequest(item, queueItem, settings, route);
  await probeAndUpdateInterpolationFrameCount(item, queueItem);

  const choice = interpolationCommandForEngine(item.engine);
  if (choice.command === 'run_gmfss_trt') {
    request.trt_enabled = choice.trtEnabled === true;
    terminalLine('[tavro] Configuring GMFSS...');
    terminalLine(`[tavro] Engine: ${item.engine}`);
    terminalLine(`[tavro] Model: ${String(request.model)}`);
    terminalLine(`[tavro] TRT Enabled: ${String(request.trt_enabled)}`);
    terminalLine(`[tavro] FP16: ${String(request.fp16)}`);
    terminalLine(`[tavro] Streams: ${String(request.streams)}`);
  } else if (choice.command === 'run_vfimamba') {
    terminalLine('[tavro] Configuring VFIMamba...');
    terminalLine(`[tavro] Engine: ${item.engine}`);
    terminalLine(`[tavro] Model: ${String(request.model)}`);
    terminalLine(`[tavro] FP16: ${String(request.fp16)}`);
  }
  const answer = await runLocalJob(
    choice.command,
    request,
    { start: '[tavro] Starting local interpolation inference pipeline...', done: '[tavro] ✓ Interpolation complete.' },
    true,
  );
  noteCompletion(queueItem, answer);
}

export async function processUpscaling(item: OldFormatItem, queueItem: QueueItem): Promise<void> {
  if (shouldUseModal(queueItem)) return runInCloud('upscaling', item, queueItem);
  const request = buildUpscalingRequest(item, queueItem, getSettings());
  const answer = await runLocalJob(
    'run_upscaling',
    request,
    { start: '[tavro] Starting local upscaling pipeline...', done: '[tavro] ✓ Upscaling complete.' },
    false,
  );
  noteCompletion(queueItem, answer);
}

export async function processRestoration(item: OldFormatItem, queueItem: QueueItem): Promise<void> {
  if (shouldUseModal(queueItem)) return runInCloud('restoration', item, queueItem);
  const request = buildRestorationRequest(item, queueItem, getSettings());
  const answer = await runLocalJob(
    'run_restoration',
    request,
    { start: '[tavro] Starting local restoration pipeline...', done: '[tavro] ✓ Restoration complete.' },
    false,
  );
  noteCompletion(queueItem, answer);
}

export async function processEffect(item: OldFormatItem, queueItem: QueueItem): Promise<void> {
  const type = effectTypeOf(queueItem);
  if (shouldUseModal(queueItem)) {
    if (hasCloudEffectScript(type)) return runInCloud('effect', item, queueItem);
    appendTerminalLog(`[tavro] Cloud does not support '${type}' yet. Falling back to local processing.`);
  }
  requireOutputDir(item, type);
  const effectParams = buildEffectParams(type, queueItem);
  if (type === 'custom' && queueItem.customPluginId) await validatePluginParameters(queueItem.customPluginId, effectParams);
  const request = buildEffectRequest(item, queueItem, getSettings(), effectParams);
  noteCompletion(
    queueItem,
    await runLocalJob('run_effect', request, { start: `[tavro] Starting ${type} pipeline...`, done: `[tavro] ✓ ${type} complete.` }, false),
  );
}

export async function processPassResize(_item: OldFormatItem, queueItem: QueueItem): Promise<void> {
  const edge = queueItem.passResizeLongestEdge;
  if (typeof edge !== 'number' || !Number.isFinite(edge) || edge < 64) {
    throw new Error('pass_resize step requires passResizeLongestEdge >= 64');
  }
  if (!queueItem.outputPath || !queueItem.outputFileName) throw new Error('pass_resize requires output directory and filename');
  if (shouldUseModal(queueItem)) return runInCloud('pass_resize', _item, queueItem);
  const detach = await attachBackendLog();
  try {
    terminalLine(`[tavro] Pass resize (max longest side ${edge}px, same idea as Settings → Resolution cap)...`);
    await runPassResize({
      inputFile: queueItem.inputVideo,
      outputPath: `${queueItem.outputPath.replace(/[\\/]$/, '')}/${queueItem.outputFileName}`,
      longestEdgePx: Math.round(edge),
      audioMode: queueItem.encoderSettings?.audioMode ?? null,
    });
    terminalLine('[tavro] ✓ Pass resize complete.');
  } catch (error) {
    throw failureOf(error);
  } finally {
    detach();
  }
}

export function runPostProcessing(item: OldFormatItem, queueItem: QueueItem): Promise<void> {
  return runPostProcessingJob(item, queueItem);
}

export function processWithAlpha(item: OldFormatItem, queueItem: QueueItem): Promise<void> {
  return processAlphaPipeline(item, queueItem, processInterpolation);
}
