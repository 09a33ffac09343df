/**
 * Records of the processing queue: one queued unit of work, the steps of a
 * pipeline item, the structured encoder choice and the queue's stored record.
 */

import type { StudioPlan } from '../../../bridge/records';
import type { INFERENCE_TYPES, ItemEffectType } from '../effects/effectParamSchema';

export type QueueItemStatus = 'pending' | 'processing' | 'completed' | 'failed' | 'stopped';

/** The processing kinds a queue item can carry. */
export type QueueItemType = (typeof INFERENCE_TYPES)[number] | ItemEffectType | 'custom';

/** Pipeline steps also know the SDR-to-HDR conversion. */
export type PipelineStepType = QueueItemType | 'hdr_convert';

export type PipelineStepStatus = 'pending' | 'processing' | 'completed' | 'failed';

export type QueueInsertionMode = 'queue' | 'process_now' | 'node_editor';

export type DedupModeValue = 'off' | 'fast' | 'accurate';
export type VfrMode = 'off' | 'auto' | 'manual';
export type PreviewHdrMode = 'off' | 'tonemap' | 'native';
export type CloudGpuType = 'l40s' | 'a100_40' | 'a100_80' | 'h100';
export type AudioModeValue = 'copy' | 'transcode' | 'discard';

export interface HdrMastering {
  mode: 'off' | 'hdr10';
  maxCll?: number;
  maxFall?: number;
  sdrExpand?: boolean;
}

/** Structured encoder choice; its container carries no dot. */
export interface EncoderSettings {
  codec: 'x264' | 'x265' | 'vp9' | 'av1' | 'prores' | 'ffv1' | 'lossless' | (string & {});
  container: 'mp4' | 'mkv' | 'webm' | 'mov' | 'avi' | 'gif' | 'frames' | (string & {});
  preset?: string;
  crf?: number;
  pixelFormat?: string;
  audioMode?: AudioModeValue;
  proresProfile?: number;
  hdrMastering?: HdrMastering;
  previewHdrMode?: PreviewHdrMode;
  /** Replaces the generated encoder arguments when set. */
  rawOverride?: string;
}

/** A cut of the source from the studio editor. */
export interface VideoSegment {
  startTime: number;
  endTime: number;
  originalIndex: number;
  clipPath: string;
}

/** Parameters of the built-in effects; each is optional and falls back to the effect's default. */
export type EffectParameterFields = {
  sharpness?: number;
  lineDarkenStrength?: number;
  lineDarkenCap?: number;
  lineDarkenThinning?: number;
  temporalStrength?: number;
  temporalRadius?: number;
  qtgmcPreset?: string;
  qtgmcTff?: boolean;
  qtgmcOutputFps?: 'same' | 'double';
  warpThresh?: number;
  warpBlurType?: number;
  warpBlur?: number;
  warpDepth?: number;
  warpChroma?: number;
  descaleHeight?: number;
  descaleKernel?: string;
  descaleB?: number;
  descaleC?: number;
  descaleTaps?: number;
  waveletLevels?: number;
  colorStrength?: number;
  referencePath?: string;
  keyer?: string;
  keyColor?: string;
  tolerance?: number;
  softness?: number;
  spillSuppression?: boolean;
  hdrMethod?: 'technical' | 'ai';
  targetPeakNits?: number;
  exposure?: number;
  contrast?: number;
  saturation?: number;
  highlightCompression?: number;
  shadowLift?: number;
  midtoneGamma?: number;
  warmth?: number;
  preserveSkin?: boolean;
  aiModel?: string;
  aiStrength?: number;
  aiDetailBoost?: number;
};

export type CustomPluginFields = {
  customPluginId?: string;
  customPluginKind?: 'effect' | 'inference';
  customPluginParams?: Record<string, unknown>;
  customRepoRoot?: string;
};

/** The plug-in fields, which travel together from a step or item to the job it runs. */
export const CUSTOM_PLUGIN_FIELD_NAMES = ['customPluginId', 'customPluginKind', 'customPluginParams', 'customRepoRoot'] as const;

/** One step of a pipeline item. */
export type PipelineStep = EffectParameterFields &
  CustomPluginFields & {
    id: string;
    order?: number;
    type: PipelineStepType | (string & {});
    engine?: string;
    model?: string;
    backend?: string;
    profileId?: string;
    scale?: string;
    interpolationMultiplier?: number;
    sceneDetection?: boolean;
    mlSceneDetection?: boolean;
    sceneModel?: string;
    frameskip?: boolean;
    sensitivity?: boolean;
    sensitivity_value?: number;
    dedupMode?: DedupModeValue;
    dedupThreshold?: number;
    codec?: string;
    container?: string;
    ffmpegParams?: string;
    encoderSettings?: EncoderSettings;
    useModal?: boolean;
    gpuType?: CloudGpuType | (string & {});
    passResizeLongestEdge?: number;
    status?: PipelineStepStatus;
    progress?: number;
    /** Path of the step's output once the step has started. */
    outputFile?: string;
  };

/** Fields that a stop writes so that a later run can process only the rest. */
export type ResumeFields = {
  resumeFrame?: number;
  resumeTotalFrames?: number;
  resumeProgressPercent?: number;
  resumeSeconds?: number;
  resumeBaseSeconds?: number;
  resumePartialPath?: string;
  resumeTempInputPath?: string;
  resumeTempOutputDir?: string;
  resumeOriginalInputVideo?: string;
  resumeFinalOutputPath?: string;
  /** Frames of the checkpoint that the joined result keeps (whole groups of the source's frames). */
  resumeKeptFrames?: number;
  /** The FFmpeg output parameters of the resumed job: the join encodes the joined frames alike. */
  resumeFfmpegParams?: string;
  /** The file the resumed job's source was made from edited segments: the join takes its sound. */
  resumeAudioSourcePath?: string;
  pipelineResumeTempDir?: string;
};

/** The resume fields a completed item loses. */
export const RESUME_FIELD_NAMES = [
  'resumeFrame',
  'resumeTotalFrames',
  'resumeProgressPercent',
  'resumeSeconds',
  'resumeBaseSeconds',
  'resumePartialPath',
  'resumeTempInputPath',
  'resumeTempOutputDir',
  'resumeOriginalInputVideo',
  'resumeFinalOutputPath',
  'resumeKeptFrames',
  'resumeFfmpegParams',
  'resumeAudioSourcePath',
] as const;

/**
 * One unit of queued work. Absent optional fields mean: use the profile, the
 * settings or the engine default wherever the field is read.
 */
export type QueueItem = EffectParameterFields &
  CustomPluginFields &
  ResumeFields & {
    id: string;
    type?: QueueItemType | (string & {});
    isPipeline: boolean;
    pipelineSteps?: PipelineStep[];
    currentStepIndex?: number;
    status: QueueItemStatus;
    progress: number;
    createdAt: string;
    /** Why a failed item failed, as its card shows it; cleared when it runs again. */
    failureReason?: string;
    /** What a completed item's result lacks (the source's sound could not be copied), as its card and the processing page show it. */
    completionNote?: string;
    profileId?: string;

    inputVideo: string;
    /** Output folder; empty for studio-editor exports until the user sets it. */
    outputPath: string;
    outputFileName?: string;
    thumbnail?: string;
    /** Seconds. */
    duration?: number;
    fps?: number;
    /** Width + "x" + height. */
    dimensions?: string;
    editedSegments?: VideoSegment[];
    editedClips?: { original: string; additional: string[] };
    studioPlan?: StudioPlan;

    engine?: string;
    backend?: string;
    model?: string;
    scale?: string;
    interpolationMultiplier?: number;
    fp16?: boolean;
    streams?: number;
    maxResolution?: number;
    tiling?: boolean;
    tileWidth?: number;
    tileHeight?: number;
    frameskip?: boolean;
    padding?: boolean;
    toPadWidth?: number;
    toPadHeight?: number;
    sceneDetection?: boolean;
    mlSceneDetection?: boolean;
    sceneModel?: string;
    sceneThreshold?: number;
    sensitivity?: boolean;
    sensitivity_value?: number;
    dedupMode?: DedupModeValue;
    dedupThreshold?: number;
    vfrMode?: VfrMode;
    vfrFpsNum?: number;
    vfrFpsDen?: number;
    deviceIds?: number[];
    denoise?: 'light' | 'medium' | 'heavy';
    previewHdrMode?: PreviewHdrMode;
    experimentalSpandrelDirect?: boolean;
    passResizeLongestEdge?: number;

    codec?: string;
    container?: string;
    ffmpegParams?: string;
    encoderSettings?: EncoderSettings;
    useModal?: boolean;
    gpuType?: CloudGpuType | (string & {});
  };

/** The queue store's stored record. */
export interface QueueState {
  items: QueueItem[];
  /** Cloud job id of the running cloud item. */
  currentJobId: string | null;
  /** A stop was requested; set and cleared together with `stopFlag`. */
  stopped: boolean;
  stopFlag: boolean;
  /** The stop keeps the partial output. */
  keepPartialFile: boolean;
}

export interface QueueInsertOptions {
  mode?: QueueInsertionMode;
  prepend?: boolean;
}
