/**
 * Compiles an editor project into a studio plan: one segment per video clip,
 * each with its own enabled effects followed by those of the adjustment layers
 * it overlaps, in execution order.
 */

import type { ClipEffect, EditorProject, Track } from '../../editor/engine/types';
import {
  STUDIO_PLAN_VERSION,
  type CompiledStudioPlan,
  type StudioAdjustmentLayerNode,
  type StudioClipNode,
  type StudioEffectNode,
  type StudioPipelineStep,
  type StudioPlanSegment,
} from './studioGraphTypes';

export const DEFAULT_PREVIEW_POLICY = { maxCachedFrames: 64, debounceMs: 150, allowCloudPreview: false } as const;

const PLUGIN_KEYS = ['pluginId', 'pluginName', 'pluginKind', 'repoRoot'];

const isSet = (value: unknown) => value !== undefined && value !== null;

/** The first of the keys whose value is set, else the default. */
function pick(config: Record<string, unknown>, keys: readonly string[], fallback: unknown): unknown {
  for (const key of keys) if (isSet(config[key])) return config[key];
  return fallback;
}

const asNumber = (config: Record<string, unknown>, keys: readonly string[], fallback: number) => Number(pick(config, keys, fallback));
const asBoolean = (config: Record<string, unknown>, keys: readonly string[], fallback: boolean) => Boolean(pick(config, keys, fallback));
const asText = (config: Record<string, unknown>, keys: readonly string[], fallback: string) => String(pick(config, keys, fallback));

/** The fields a step of the type adds to its base fields. */
function typeFields(effect: ClipEffect, base: StudioPipelineStep): StudioPipelineStep {
  const config = effect.config ?? {};
  switch (effect.type) {
    case 'interpolation':
      return {
        ...base,
        type: 'interpolation',
        interpolationMultiplier: asNumber(config, ['interpolationMultiplier', 'multiplier'], 2),
        sceneDetection: asBoolean(config, ['sceneDetection'], true),
        mlSceneDetection: asBoolean(config, ['mlSceneDetection'], false),
      };
    case 'upscaling':
      return { ...base, type: 'upscaling', scale: asText(config, ['scale'], '2x') };
    case 'restoration':
      return { ...base, type: 'restoration' };
    case 'sharpening':
      return { ...base, type: 'sharpening', sharpness: asNumber(config, ['sharpness'], 0.5) };
    case 'line_darken':
      return {
        ...base,
        type: 'line_darken',
        lineDarkenStrength: asNumber(config, ['lineDarkenStrength', 'strength'], 48),
        lineDarkenCap: asNumber(config, ['lineDarkenCap', 'cap'], 191),
        lineDarkenThinning: asNumber(config, ['lineDarkenThinning', 'thinning'], 0),
      };
    case 'temporal_fix':
      return {
        ...base,
        type: 'temporal_fix',
        temporalStrength: asNumber(config, ['temporalStrength', 'strength'], 400),
        temporalRadius: asNumber(config, ['temporalRadius', 'radius'], 6),
      };
    case 'qtgmc': {
      const fps = pick(config, ['qtgmcOutputFps', 'outputFps'], '');
      return {
        ...base,
        type: 'qtgmc',
        qtgmcPreset: asText(config, ['qtgmcPreset', 'preset'], 'medium'),
        qtgmcTff: asBoolean(config, ['qtgmcTff', 'tff'], true),
        qtgmcOutputFps: fps === '' ? 'same' : String(fps),
      };
    }
    case 'warp_sharpen':
      return {
        ...base,
        type: 'warp_sharpen',
        warpThresh: asNumber(config, ['warpThresh', 'thresh'], 128),
        warpBlur: asNumber(config, ['warpBlur', 'blur'], 2),
        warpDepth: asNumber(config, ['warpDepth', 'depth'], 16),
      };
    case 'descale':
      return {
        ...base,
        type: 'descale',
        descaleHeight: asNumber(config, ['descaleHeight', 'height'], 720),
        descaleKernel: asText(config, ['descaleKernel', 'kernel'], 'bicubic'),
      };
    case 'hdr_convert':
      return {
        ...base,
        type: 'hdr_convert',
        hdrMethod: asText(config, ['hdrMethod'], 'technical'),
        targetPeakNits: asNumber(config, ['targetPeakNits'], 1000),
        exposure: asNumber(config, ['exposure'], 0),
        contrast: asNumber(config, ['contrast'], 1.1),
        saturation: asNumber(config, ['saturation'], 1.1),
        highlightCompression: asNumber(config, ['highlightCompression'], 0.35),
        shadowLift: asNumber(config, ['shadowLift'], 0.08),
        midtoneGamma: asNumber(config, ['midtoneGamma'], 1.0),
        warmth: asNumber(config, ['warmth'], 0.0),
        preserveSkin: asBoolean(config, ['preserveSkin'], true),
        aiModel: asText(config, ['aiModel'], 'fmnet'),
        aiStrength: asNumber(config, ['aiStrength'], 0.35),
        aiDetailBoost: asNumber(config, ['aiDetailBoost'], 0.2),
      };
    case 'color_fix':
    case 'chroma_key':
    case 'scene_detect':
      return { ...base, type: effect.type, customPluginParams: config };
    case 'custom': {
      const candidate = [config.pluginId, effect.model].find((value) => isSet(value) && String(value).trim() !== '');
      const pluginId = candidate === undefined ? '' : String(candidate).trim();
      const params = Object.fromEntries(Object.entries(config).filter(([key]) => !PLUGIN_KEYS.includes(key)));
      return {
        ...base,
        type: 'custom',
        engine: 'custom',
        model: pluginId || base.model,
        ...(pluginId ? { customPluginId: pluginId } : {}),
        customPluginKind: isSet(config.pluginKind) && config.pluginKind !== '' ? config.pluginKind : 'effect',
        customPluginParams: params,
      };
    }
    default:
      return { ...base, type: 'custom', customPluginParams: config };
  }
}

/** The enabled effects as plan steps, numbered from 0. */
export function effectsToPipelineSteps(effects: readonly ClipEffect[]): StudioPipelineStep[] {
  return effects
    .filter((effect) => effect.enabled)
    .map((effect, idx) =>
      typeFields(effect, {
        id: `${effect.id}-step-${idx}`,
        order: idx,
        type: effect.type,
        engine: effect.engine,
        model: effect.model || effect.engine,
      }),
    );
}

function numbered(project: EditorProject, type: Track['type']): { track: Track; order: number }[] {
  return project.timeline.tracks.filter((track) => track.type === type).map((track, order) => ({ track, order }));
}

const byTrackThenStart = <T extends { trackOrder: number; timelineStart: number }>(a: T, b: T) =>
  a.trackOrder - b.trackOrder || a.timelineStart - b.timelineStart;

export function compileStudioPlan(project: EditorProject): CompiledStudioPlan {
  const assets = new Map(project.mediaBin.map((asset) => [asset.id, asset]));
  const clipNodes: StudioClipNode[] = [];
  for (const { track, order } of numbered(project, 'video')) {
    for (const clip of track.clips) {
      const asset = assets.get(clip.assetId);
      if (!asset) continue;
      clipNodes.push({
        id: clip.id,
        assetId: clip.assetId,
        filePath: asset.filePath,
        trackId: track.id,
        trackOrder: order,
        timelineStart: clip.position,
        timelineEnd: clip.position + clip.duration,
        sourceIn: clip.inPoint,
        sourceOut: clip.outPoint,
        clipEffects: clip.effects.filter((effect) => effect.enabled),
      });
    }
  }
  clipNodes.sort(byTrackThenStart);

  const layers: StudioAdjustmentLayerNode[] = [];
  for (const { track, order } of numbered(project, 'effects')) {
    for (const clip of track.clips) {
      layers.push({
        id: clip.id,
        trackId: track.id,
        trackOrder: order,
        timelineStart: clip.position,
        timelineEnd: clip.position + clip.duration,
        enabled: true,
        effects: clip.effects.filter((effect) => effect.enabled),
      });
    }
  }
  layers.sort(byTrackThenStart);

  const sourceIndex = new Map<string, number>();
  for (const node of clipNodes) if (!sourceIndex.has(node.filePath)) sourceIndex.set(node.filePath, sourceIndex.size);

  const segments: StudioPlanSegment[] = clipNodes.map((node) => {
    const clipSteps = effectsToPipelineSteps(node.clipEffects);
    const active = layers.filter(
      (layer) => layer.enabled && layer.timelineStart < node.timelineEnd && node.timelineStart < layer.timelineEnd,
    );
    const adjustmentSteps = effectsToPipelineSteps(active.flatMap((layer) => layer.effects));
    const resolvedEffects: StudioEffectNode[] = [
      ...clipSteps.map((step, k) => ({ id: `${node.id}:clip:${k}`, scope: 'clip' as const, order: k, step })),
      ...adjustmentSteps.map((step, m) => ({
        id: `${node.id}:adjustment:${m}`,
        scope: 'adjustment' as const,
        order: clipSteps.length + m,
        step,
      })),
    ];
    return {
      id: node.id,
      source: { clipPath: node.filePath, originalIndex: sourceIndex.get(node.filePath)!, startTime: node.sourceIn, endTime: node.sourceOut },
      timeline: { start: node.timelineStart, end: node.timelineEnd, trackId: node.trackId, trackOrder: node.trackOrder },
      clipEffects: clipSteps,
      adjustmentEffects: adjustmentSteps,
      resolvedEffects,
    };
  });

  return {
    version: STUDIO_PLAN_VERSION,
    projectId: project.id,
    generatedAt: new Date().toISOString(),
    hasAdjustmentLayers: layers.length > 0,
    segments,
    variants: [],
    previewPolicy: { ...DEFAULT_PREVIEW_POLICY },
  };
}
