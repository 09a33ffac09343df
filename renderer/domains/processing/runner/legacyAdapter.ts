/** Turns a queue item into the flat item form (the dispatch item) that the inference dispatcher and the request builders read. */

import { collaborators, type ProcessingProfile } from './collaborators';
import { getGpuState, updateGpuState, webglRendererIsNvidia } from '../../gpu/gpuStore';
import { webglRendererText } from '../../gpu/webglRenderer';
import { CUSTOM_PLUGIN_FIELD_NAMES, type QueueItem } from '../queue/types';
import { PROCESSING_OPTION_FIELDS } from '../queue/processingOptionFields';
import { EFFECT_QUEUE_KEYS, isEffectJobType } from '../effects/effectParamSchema';

export const DEFAULT_FFMPEG_ARGS = '-c:v libx264 -preset medium -pix_fmt yuv420p -crf 18';

export interface OldFormatItem {
  id: string;
  mode: string;
  file: string;
  model: string;
  output: string;
  params: string;
  extension: string;
  engine?: string;
  backend?: string;
  dimensions?: string;
  scale?: string;
  status: string;
  progress: number;
  interpolationMultiplier?: number;
  fps?: number;
  duration?: number;
  inputVideo?: string;
  input?: string;
  [field: string]: unknown;
}

/** Optional fields copied as they are when the queue item has them. */
const COPIED_FIELDS = [
  'outputFileName',
  'sensitivity',
  'sensitivity_value',
  'codec',
  'encoderSettings',
  'dedupMode',
  ...PROCESSING_OPTION_FIELDS,
  ...EFFECT_QUEUE_KEYS,
  ...CUSTOM_PLUGIN_FIELD_NAMES,
];

function hasNvidiaGpu(): boolean {
  if (getGpuState().hasNVIDIA) return true;
  if (webglRendererIsNvidia(webglRendererText())) {
    updateGpuState({ hasNVIDIA: true });
    return true;
  }
  return false;
}

const present = (value: unknown) => value !== undefined && value !== null;

function pick<T>(item: unknown, profile: ProcessingProfile | undefined, fallbackProfile: ProcessingProfile | undefined, key: string, fallback: T): T {
  const own = (item as Record<string, unknown>)[key];
  if (present(own)) return own as T;
  if (profile && present(profile[key])) return profile[key] as T;
  if (fallbackProfile && present(fallbackProfile[key])) return fallbackProfile[key] as T;
  return fallback;
}

function copyOptional(item: QueueItem, target: OldFormatItem): OldFormatItem {
  const source = item as unknown as Record<string, unknown>;
  for (const key of COPIED_FIELDS) if (present(source[key])) target[key] = source[key];
  return target;
}

export function convertToOldFormat(item: QueueItem): OldFormatItem {
  if (item.type === 'pass_resize') {
    const container = item.container || '.mp4';
    return {
      id: item.id,
      mode: 'pass_resize',
      file: item.inputVideo,
      model: 'pass_resize',
      output: item.outputPath,
      params: item.ffmpegParams || DEFAULT_FFMPEG_ARGS,
      extension: container.startsWith('.') ? container : `.${container}`,
      status: item.status || 'processing',
      progress: item.progress || 0,
      dimensions: item.dimensions,
      scale: '1',
      outputFileName: item.outputFileName,
      encoderSettings: item.encoderSettings,
    };
  }

  const type = item.type ?? 'interpolation';
  const effect = isEffectJobType(item.type);
  const profile = item.profileId ? collaborators.profiles.getProfile(item.profileId) : undefined;
  const defaultProfileType = type === 'interpolation' || type === 'upscaling' || type === 'restoration' ? type : 'interpolation';
  const defaultProfile = effect ? undefined : collaborators.profiles.getDefaultProfile(defaultProfileType);
  const interpolation = type === 'interpolation';

  let engine: string;
  if (effect) engine = present(item.engine) ? (item.engine as string) : type;
  else {
    const fallback = interpolation ? (hasNvidiaGpu() ? 'cain-trt' : 'cain-dml') : 'esrgan-ncnn';
    engine = pick<string>(item, profile, defaultProfile, 'engine', fallback);
  }
  const model = pick<string>(item, profile, defaultProfile, 'model', interpolation ? 'rvp-v2' : '');
  const container = pick<string>(item, profile, defaultProfile, 'container', '.mp4');
  const params = pick<string>(item, profile, defaultProfile, 'ffmpegParams', DEFAULT_FFMPEG_ARGS);
  const scale = pick<string>(item, profile, defaultProfile, 'scale', '2x');
  const multiplier = pick<number>(item, profile, defaultProfile, 'interpolationMultiplier', 2);

  const converted: OldFormatItem = {
    id: item.id,
    mode: type,
    file: item.inputVideo,
    model,
    output: item.outputPath,
    params,
    extension: container,
    engine,
    backend: item.backend,
    dimensions: item.dimensions,
    scale: String(scale).replace('x', ''),
    status: 'processing',
    progress: 0,
  };
  if (interpolation) converted.interpolationMultiplier = multiplier;
  return copyOptional(item, converted);
}
