/**
 * The `request` records of the job commands, built from a converted item, its
 * queue item and the user's settings. Keys are the back end's snake_case
 * request keys; absent values are left out.
 */

import {
  getOutputDirectoryFallback,
  getResourceLimits,
  getTileDimensions,
  type ProcessingSettings,
} from '../../settings/settingsStore';
import type { QueueItem } from '../queue/types';
import { parseDimensions } from './frameSize';
import type { OldFormatItem } from './legacyAdapter';
import { buildEffectParams, resolvePreviewHdrMode, shouldSdrExpandToHdr10 } from './neighbours';

export type JobRequest = Record<string, unknown>;

export const EXPERIMENTAL_SPANDREL_TEST_MODEL = 'src/external/models/omnisr/epoch885_OmniSR.pth';

/** Drops members whose value is undefined, so they do not travel at all. */
export function compact(record: JobRequest): JobRequest {
  return Object.fromEntries(Object.entries(record).filter(([, value]) => value !== undefined));
}

const either = <T>(own: T | undefined | null, fallback: T): T => (own === undefined || own === null ? fallback : own);
const nonEmpty = (text: string | undefined | null) => (text ? text : undefined);

/** The output folder of a job, else the one the page shows; fails with the kind's text when there is none. */
export function requireOutputDir(item: OldFormatItem, kind: string): string {
  const folder = item.output || getOutputDirectoryFallback();
  if (!folder) throw new Error(`Output directory is required for ${kind} jobs`);
  return folder;
}

function tileSize(queueItem: QueueItem): [number, number] {
  const [width, height] = getTileDimensions(512, 512);
  return [either(queueItem.tileWidth, width), either(queueItem.tileHeight, height)];
}

function audioMode(queueItem: QueueItem): string {
  return queueItem.encoderSettings?.audioMode ?? 'copy';
}

/** Members every local job request shares. */
function sharedMembers(queueItem: QueueItem, settings: ProcessingSettings): JobRequest {
  return {
    preview_enabled: settings.preview,
    preview_quality: settings.previewQuality,
    preview_hdr_mode: resolvePreviewHdrMode(queueItem),
    sdr_to_hdr10: shouldSdrExpandToHdr10(queueItem.encoderSettings),
    resource_limits: getResourceLimits(),
    max_resolution: settings.maxResolution,
    audio_mode: audioMode(queueItem),
  };
}

export interface InterpolationRoute {
  engine?: string;
  backend?: string;
}

export function buildInterpolationRequest(
  item: OldFormatItem,
  queueItem: QueueItem,
  settings: ProcessingSettings,
  route: InterpolationRoute,
): JobRequest {
  const [tileWidth, tileHeight] = tileSize(queueItem);
  let engineDimensions: [number, number] | null = null;
  if (settings.tiling) engineDimensions = parseDimensions(settings.tileRes);
  else if (settings.shapesOverride) engineDimensions = parseDimensions(settings.shapeRes);
  return compact({
    input_file: item.file,
    output_dir: requireOutputDir(item, 'interpolation'),
    model: item.model,
    dimensions: parseDimensions(item.dimensions ?? '1920x1080'),
    engine: route.engine ?? item.engine,
    backend: route.backend ?? queueItem.backend ?? item.backend,
    fp16: either(queueItem.fp16, settings.fp16),
    streams: either(queueItem.streams, settings.numStreams),
    scene_detection: either(queueItem.sceneDetection, settings.sc),
    frameskip: either(queueItem.frameskip, settings.skip),
    tiling: either(queueItem.tiling, settings.tiling),
    tile_width: tileWidth,
    tile_height: tileHeight,
    ffmpeg_params: item.params,
    padding: either(queueItem.padding, false),
    pad_width: either(queueItem.toPadWidth, 0),
    pad_height: either(queueItem.toPadHeight, 0),
    sensitivity: either(queueItem.sensitivity, settings.sensitivityOverride),
    sensitivity_value: either(queueItem.sensitivity_value, settings.sensitivity),
    rife_tta: settings.rifeTta,
    rife_uhd: settings.rifeUhd,
    ml_scene_detection: either(queueItem.mlSceneDetection, false),
    scene_model: either(queueItem.sceneModel, ''),
    rife_engine: null,
    engine_dimensions: engineDimensions,
    dynamic_shape: settings.shapesOverride,
    output_filename: nonEmpty(queueItem.outputFileName),
    // The item's own de-duplication (its profile's, or the settings' when it was added) wins.
    dedup_mode: queueItem.dedupMode || settings.dedupMode,
    dedup_threshold: either(queueItem.dedupThreshold, settings.dedupThreshold),
    loop_interpolation: settings.loopInterpolation,
    multi: queueItem.interpolationMultiplier ? queueItem.interpolationMultiplier : 2,
    ...sharedMembers(queueItem, settings),
  });
}

/** The whole number at the start of a scale text; 2 when there is none or it is 0. */
export function upscaleFactor(scale: string | undefined): number {
  const value = parseInt(scale ?? '2', 10);
  return Number.isFinite(value) && value !== 0 ? value : 2;
}

export function buildUpscalingRequest(item: OldFormatItem, queueItem: QueueItem, settings: ProcessingSettings): JobRequest {
  const spandrel = queueItem.experimentalSpandrelDirect === true;
  const model = spandrel ? EXPERIMENTAL_SPANDREL_TEST_MODEL : item.model;
  const [tileWidth, tileHeight] = tileSize(queueItem);
  return compact({
    input_file: item.file,
    output_dir: requireOutputDir(item, 'upscaling'),
    dimensions: parseDimensions(item.dimensions ?? '1920x1080'),
    scale: upscaleFactor(item.scale),
    engine: item.engine,
    backend: spandrel ? 'pytorch-cuda' : (item.backend ?? queueItem.backend),
    model,
    custom_model: nonEmpty(model),
    ffmpeg_params: item.params,
    extension: item.extension || '.mp4',
    streams: either(queueItem.streams, settings.numStreams),
    tiling: either(queueItem.tiling, settings.tiling),
    frameskip: either(queueItem.frameskip, settings.skip),
    fp16: either(queueItem.fp16, settings.fp16),
    tile_width: tileWidth,
    tile_height: tileHeight,
    file_out: nonEmpty(queueItem.outputFileName),
    experimental_spandrel_direct: spandrel,
    ...sharedMembers(queueItem, settings),
  });
}

export function buildRestorationRequest(item: OldFormatItem, queueItem: QueueItem, settings: ProcessingSettings): JobRequest {
  return compact({
    input_file: item.file,
    output_dir: requireOutputDir(item, 'restoration'),
    engine: item.engine,
    backend: item.backend ?? queueItem.backend,
    model: item.model,
    ffmpeg_params: item.params,
    extension: item.extension || '.mp4',
    streams: either(queueItem.streams, settings.numStreams),
    fp16: either(queueItem.fp16, settings.fp16),
    strength: 25,
    output_filename: nonEmpty(queueItem.outputFileName),
    ...sharedMembers(queueItem, settings),
  });
}

export function effectTypeOf(queueItem: QueueItem): string {
  return queueItem.type || 'custom';
}

export function buildEffectRequest(
  item: OldFormatItem,
  queueItem: QueueItem,
  settings: ProcessingSettings,
  effectParams: Record<string, unknown> = buildEffectParams(effectTypeOf(queueItem), queueItem),
): JobRequest {
  const type = effectTypeOf(queueItem);
  return compact({
    input_file: item.file,
    output_dir: requireOutputDir(item, type),
    effect_type: type,
    engine: item.engine || type,
    ffmpeg_params: item.params,
    extension: item.extension || '.mp4',
    streams: either(queueItem.streams, settings.numStreams),
    fp16: either(queueItem.fp16, settings.fp16),
    output_filename: nonEmpty(queueItem.outputFileName),
    backend: item.backend ?? queueItem.backend,
    effect_params: effectParams,
    custom_plugin_id: queueItem.customPluginId,
    custom_plugin_kind: queueItem.customPluginKind,
    custom_repo_root: queueItem.customRepoRoot,
    ...sharedMembers(queueItem, settings),
  });
}
