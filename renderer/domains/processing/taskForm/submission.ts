/** The queue item a filled-in Add Task form submits, for "Add to Queue" or "Process Now". */

import type { StudioPlan } from '../../../bridge/records';
import type { ProcessingSettings } from '../../settings/settingsStore';
import { defaultOutputFileNameOfItem, ensureFileExtension, sanitizeOutputFileNameInput } from '../builders/outputNaming';
import { buildPipelineQueueItem, buildSingleQueueItem, type OperationChoiceFields, type OperationType } from '../builders/queueItemBuilders';
import { DEFAULT_FFMPEG_PARAMS } from '../encoding/encoderSettings';
import type { PipelineStep, QueueItem, VideoSegment } from '../queue/types';
import { parseEngineBase } from './engineIds';
import { mediaMetadataOf, type MediaInfo } from './mediaStats';
import type { GpuState } from '../../gpu/gpuStore';
import type { Profile } from './sources/profileManager';

export type SubmissionMode = 'queue' | 'process';

export interface SubmissionForm extends OperationChoiceFields {
  input: string;
  output: string;
  thumbnail: string;
  outputFilename: string;
  operationType: OperationType;
  isPipelineMode: boolean;
  pipelineSteps: readonly PipelineStep[];
  /** The item runs in the cloud. */
  runInCloud: boolean;
  mediaInfo: MediaInfo | null;
  editedSegments: VideoSegment[] | null;
  editedClips: unknown;
  studioPlan: StudioPlan | null;
  selectedProfileId: string;
  interpolationAlgorithm: string;
}

export interface SubmissionContext {
  settings: ProcessingSettings;
  gpu: GpuState;
  getProfile: (id: string) => Profile | undefined;
  getDefaultProfile: (type: string) => Profile | undefined;
  platform?: string;
}

/** An engine value with its base engine replaced: "cain-trt" for rife gives "rife-trt". */
function withBaseEngine(engine: string, base: string): string {
  const current = parseEngineBase(engine);
  return `${base}${engine.slice(current.length)}`;
}

export function createQueueItemForSubmission(form: SubmissionForm, mode: SubmissionMode, context: SubmissionContext): QueueItem {
  const profile = form.selectedProfileId ? context.getProfile(form.selectedProfileId) : context.getDefaultProfile(form.operationType);
  const media = mediaMetadataOf(form.mediaInfo);
  const edited = { editedSegments: form.editedSegments, editedClips: form.editedClips, studioPlan: form.studioPlan };
  // Only the name itself: a typed path cannot lead out of the output folder.
  const typedName = sanitizeOutputFileNameInput(form.outputFilename);

  if (form.isPipelineMode) {
    return buildPipelineQueueItem({
      inputVideo: form.input,
      outputPath: form.output,
      thumbnail: form.thumbnail,
      ...(typedName ? { outputFileName: typedName } : {}),
      runInCloud: form.runInCloud,
      media,
      edited,
      steps: form.pipelineSteps,
    });
  }

  let outputFileName: string | undefined = typedName || undefined;
  if (mode === 'process' && outputFileName) {
    const profileContainer = profile && profile.includeEncodingPresets !== false && profile.container ? profile.container : '.mp4';
    outputFileName = ensureFileExtension(outputFileName, profileContainer);
  }

  const item = buildSingleQueueItem({
    inputVideo: form.input,
    outputPath: form.output,
    thumbnail: form.thumbnail,
    ...(outputFileName ? { outputFileName } : {}),
    runInCloud: form.runInCloud,
    media,
    edited,
    operationType: form.operationType,
    profile: profile ?? null,
    interpolationModel: form.interpolationModel,
    interpolationMultiplier: form.interpolationMultiplier,
    upscaleScale: form.upscaleScale,
    upscaleEngine: form.upscaleEngine,
    upscaleModel: form.upscaleModel,
    restorationCodec: form.restorationCodec,
    restorationContainer: form.restorationContainer,
    restorationEngine: form.restorationEngine,
    restorationModel: form.restorationModel,
    restorationFfmpegParams: form.restorationFfmpegParams,
    settings: context.settings,
    gpu: context.gpu,
    ...(context.platform !== undefined ? { platform: context.platform } : {}),
  });

  // The chosen algorithm decides the engine even when no profile of it was found,
  // so its model is never sent to another engine.
  if (form.operationType === 'interpolation' && form.interpolationAlgorithm && item.engine) {
    if (parseEngineBase(item.engine) !== form.interpolationAlgorithm) {
      item.engine = withBaseEngine(item.engine, form.interpolationAlgorithm);
      delete item.profileId;
    }
  }

  if (mode === 'process' && (form.operationType === 'interpolation' || form.operationType === 'upscaling')) {
    item.frameskip = context.settings.skip;
    item.codec = item.codec || 'x264';
    item.container = item.container || '.mp4';
    item.ffmpegParams = item.ffmpegParams || DEFAULT_FFMPEG_PARAMS;
  }

  if (!item.outputFileName) {
    item.outputFileName = defaultOutputFileNameOfItem(item);
  }
  return item;
}
