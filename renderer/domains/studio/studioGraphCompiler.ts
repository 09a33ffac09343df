/**
 * Compiles an editor project into a studio plan: one segment per video clip,
 * each with its own enabled effects followed by those of the adjustment layers
 * it overlaps, in execution order.
 */

import type { ClipEffect, EditorProject, Track } from './engine/types';
import { columnDefault, effectFieldsWithDefault, type EffectCatalogField } from '../../shared/effectCatalog';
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

/** A setting whose empty value also takes the default. */
const EMPTY_TAKES_DEFAULT = new Set(['qtgmcOutputFps']);

/**
 * The catalog's compiler column: each field read under its queue key, then its step key, else its
 * compiler default, converted to the field's kind.
 */
export function compiledFields(config: Record<string, unknown>, fields: readonly EffectCatalogField[]): Record<string, unknown> {
  return Object.fromEntries(
    fields.map((field) => {
      const keys = field.stepKey && field.stepKey !== field.queueKey ? [field.queueKey, field.stepKey] : [field.queueKey];
      const fallback = columnDefault(field, 'compiler');
      let value = pick(config, keys, fallback);
      if (value === '' && EMPTY_TAKES_DEFAULT.has(field.queueKey)) value = fallback;
      if (field.type === 'boolean') return [field.queueKey, Boolean(value)];
      if (field.type === 'text') return [field.queueKey, String(value)];
      return [field.queueKey, Number(value)];
    }),
  );
}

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
    default: {
      const fields = effectFieldsWithDefault(effect.type, 'compiler');
      if (fields.length === 0) return { ...base, type: 'custom', customPluginParams: config };
      return { ...base, type: effect.type, ...compiledFields(config, fields) };
    }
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
