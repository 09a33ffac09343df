/**
 * Queue items from a filled-in task form: the chosen profile, the settings and
 * what the machine's GPUs can do decide every field the form leaves open.
 */

import type { StudioPlan } from '../../../bridge/records';
import type { ProcessingSettings } from '../../settings/settingsStore';
import { normalizeDedupMode } from '../../settings/dedupMode';
import type { PipelineStep, QueueItem, VideoSegment } from '../queue/types';
import type { GpuState } from '../../gpu/gpuStore';
import type { Profile } from '../taskForm/sources/profileManager';

export type OperationType = 'interpolation' | 'upscaling' | 'restoration';

export interface QueueMediaMetadata {
  /** Seconds. */
  duration?: number;
  fps?: number;
  /** "WxH". */
  dimensions?: string;
}

export interface EditedPayload {
  editedSegments?: VideoSegment[] | null;
  editedClips?: unknown;
  studioPlan?: StudioPlan | null;
}

export interface CommonItemInputs {
  inputVideo: string;
  outputPath: string;
  thumbnail: string;
  outputFileName?: string;
  /** The item runs in the cloud. */
  runInCloud: boolean;
  media: QueueMediaMetadata;
  edited: EditedPayload;
}

/** The per-operation choices of the task form: model, factors and restoration encoding. */
export interface OperationChoiceFields {
  interpolationModel: string;
  interpolationMultiplier: number;
  upscaleScale: string;
  upscaleEngine: string;
  upscaleModel: string;
  restorationCodec: string;
  restorationContainer: string;
  restorationEngine: string;
  restorationModel: string;
  restorationFfmpegParams: string;
}

export interface SingleItemInputs extends CommonItemInputs, OperationChoiceFields {
  operationType: OperationType;
  profile?: Profile | null;
  settings: ProcessingSettings;
  gpu: GpuState;
  /** The platform text; the webview's own when not given. */
  platform?: string;
}

/** "job-", the milliseconds since the epoch, "-" and six base-36 characters. */
export function newTaskItemId(now = Date.now()): string {
  return `job-${now}-${Math.random().toString(36).substring(2, 8).padEnd(6, '0')}`;
}

function commonFields(input: CommonItemInputs, isPipeline: boolean): QueueItem {
  const item: QueueItem = {
    id: newTaskItemId(),
    isPipeline,
    status: 'pending',
    inputVideo: input.inputVideo,
    outputPath: input.outputPath,
    progress: 0,
    thumbnail: input.thumbnail,
    createdAt: new Date().toISOString(),
    useModal: input.runInCloud,
  };
  if (input.outputFileName !== undefined) item.outputFileName = input.outputFileName;
  if (input.media.duration !== undefined) item.duration = input.media.duration;
  if (input.media.fps !== undefined) item.fps = input.media.fps;
  if (input.media.dimensions !== undefined) item.dimensions = input.media.dimensions;
  return item;
}

function applyEditedPayload(item: QueueItem, edited: EditedPayload): void {
  if (Array.isArray(edited.editedSegments) && edited.editedSegments.length > 0) {
    item.editedSegments = edited.editedSegments;
    if (edited.editedClips !== undefined && edited.editedClips !== null) {
      item.editedClips = edited.editedClips as QueueItem['editedClips'];
    }
  }
  if (edited.studioPlan) item.studioPlan = edited.studioPlan;
}

/** A pipeline item whose steps all start pending. */
export function buildPipelineQueueItem(input: CommonItemInputs & { steps: readonly PipelineStep[] }): QueueItem {
  const item = commonFields(input, true);
  item.pipelineSteps = input.steps.map((step) => ({ ...step, status: 'pending', progress: 0 }));
  item.currentStepIndex = 0;
  applyEditedPayload(item, input.edited);
  return item;
}

/**
 * A profile's de-duplication mode against the setting: absent, empty or naming
 * no mode gives the setting; former metric names read as "accurate".
 */
export function resolveProfileDedupMode(profileMode: unknown, settingMode: string): string {
  if (typeof profileMode !== 'string' || profileMode === '') return settingMode;
  const normalized = normalizeDedupMode(profileMode);
  if (normalized === 'off' && profileMode !== 'off') return settingMode;
  return normalized;
}

/** Interpolation engine when no profile names one: the best backend this machine has. */
export function fallbackInterpolationEngine(gpu: GpuState, platform: string): string {
  if (gpu.isAppleSilicon) return 'cain-coreml';
  if (gpu.hasNVIDIA) return 'cain-trt';
  if (/win/i.test(platform)) return 'cain-dml';
  return 'cain-ncnn';
}

const TENSORRT_RESTORATION_ENGINES = ['dpir', 'scunet', 'anime-video'];

/** "trt" for the TensorRT-only engines, the suffix of any other engine with a dash, else nothing. */
export function restorationBackendFor(engine: string): string | undefined {
  if (TENSORRT_RESTORATION_ENGINES.includes(engine)) return 'trt';
  const dash = engine.lastIndexOf('-');
  return dash === -1 ? undefined : engine.slice(dash + 1);
}

const setIfDefined = <K extends keyof QueueItem>(item: QueueItem, key: K, value: QueueItem[K] | undefined) => {
  if (value !== undefined) item[key] = value;
};

function applyProfileEncoding(item: QueueItem, profile: Profile | null | undefined): void {
  if (!profile || profile.includeEncodingPresets === false) return;
  setIfDefined(item, 'codec', profile.codec);
  setIfDefined(item, 'container', profile.container);
  setIfDefined(item, 'ffmpegParams', profile.ffmpegParams);
}

function applyDedup(item: QueueItem, profile: Profile | null | undefined, settings: ProcessingSettings): void {
  const advanced = Boolean(profile) && profile!.includeAdvancedOptions !== false;
  item.dedupMode = (advanced ? resolveProfileDedupMode(profile!.dedupMode, settings.dedupMode) : settings.dedupMode) as QueueItem['dedupMode'];
  item.dedupThreshold = advanced ? (profile!.dedupThreshold ?? settings.dedupThreshold) : settings.dedupThreshold;
}

/** A single-operation item from the form values, the chosen profile, the settings and the GPU capabilities. */
export function buildSingleQueueItem(input: SingleItemInputs): QueueItem {
  const item = commonFields(input, false);
  item.type = input.operationType;
  const { profile, settings } = input;
  const advanced = Boolean(profile) && profile!.includeAdvancedOptions !== false;
  switch (input.operationType) {
    case 'interpolation': {
      const platform = input.platform ?? (typeof navigator === 'undefined' ? '' : (navigator.platform ?? ''));
      item.engine = profile?.engine || fallbackInterpolationEngine(input.gpu, platform);
      setIfDefined(item, 'backend', profile?.backend);
      item.model = input.interpolationModel || profile?.model || 'rvp-v2';
      applyProfileEncoding(item, profile);
      item.interpolationMultiplier = input.interpolationMultiplier;
      if (profile && (!input.interpolationModel || input.interpolationModel === profile.model)) item.profileId = profile.id;
      item.sceneDetection = advanced ? (profile!.sceneDetection ?? settings.sc) : settings.sc;
      item.sensitivity = advanced ? (profile!.sensitivityOverride ?? settings.sensitivityOverride) : settings.sensitivityOverride;
      item.sensitivity_value = advanced ? (profile!.sensitivityValue ?? settings.sensitivity) : settings.sensitivity;
      applyDedup(item, profile, settings);
      break;
    }
    case 'upscaling': {
      item.engine = input.upscaleEngine || profile?.engine || 'esrgan-ncnn';
      setIfDefined(item, 'backend', profile?.backend);
      item.model = input.upscaleModel || profile?.model || '';
      applyProfileEncoding(item, profile);
      item.scale = input.upscaleScale;
      if (profile) item.profileId = profile.id;
      applyDedup(item, profile, settings);
      break;
    }
    case 'restoration': {
      item.engine = input.restorationEngine;
      setIfDefined(item, 'backend', restorationBackendFor(input.restorationEngine));
      item.model = input.restorationModel;
      item.codec = input.restorationCodec;
      item.container = input.restorationContainer;
      item.ffmpegParams = input.restorationFfmpegParams;
      break;
    }
  }
  applyEditedPayload(item, input.edited);
  return item;
}
