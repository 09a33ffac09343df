/**
 * Packages an editor project for the processing queue: the compiled studio plan
 * with its segments, clip set and summary (Studio mode), or one plain item per
 * video clip (Trim mode).
 */

import type { ClipEffect, EditorProject } from './engine/types';
import { columnDefault, effectFieldsWithDefault, studioStepFields } from '../../shared/effectCatalog';
import { ITEM_EFFECT_TYPES } from '../processing/effects/effectParamSchema';
import type { PipelineStep, QueueItem, VideoSegment } from '../processing/queue/types';
import { compileStudioPlan } from './studioGraphCompiler';
import type { CompiledStudioPlan } from './studioGraphTypes';
import { getStudioSummary, mapStudioPlanToLegacySegments, type LegacyStudioSegment, type StudioSummary } from './studioQueueMapper';

export interface ExportedClipSet {
  original: string;
  additional: string[];
}

export interface SegmentExport {
  segments: LegacyStudioSegment[];
  clips: ExportedClipSet;
  summary: StudioSummary & { hasAdditionalClips: boolean; additionalClipsCount: number };
  studioPlan: CompiledStudioPlan;
}

export function exportToSegmentData(project: EditorProject): SegmentExport {
  const studioPlan = compileStudioPlan(project);
  const segments = mapStudioPlanToLegacySegments(studioPlan);
  const paths = [...new Set(segments.map((segment) => segment.clipPath))];
  const clips = { original: paths[0] ?? '', additional: paths.slice(1) };
  return {
    segments,
    clips,
    summary: { ...getStudioSummary(studioPlan), hasAdditionalClips: clips.additional.length > 0, additionalClipsCount: clips.additional.length },
    studioPlan,
  };
}

export interface ExportSegment {
  assetId: string;
  filePath: string;
  inPoint: number;
  outPoint: number;
  effects: ClipEffect[];
}

export function buildExportPlan(project: EditorProject): { segments: ExportSegment[]; hasEffects: boolean } {
  const assets = new Map(project.mediaBin.map((asset) => [asset.id, asset]));
  const segments: ExportSegment[] = [];
  let hasEffects = false;
  for (const track of project.timeline.tracks) {
    if (track.type !== 'video') continue;
    for (const clip of [...track.clips].sort((a, b) => a.position - b.position)) {
      const asset = assets.get(clip.assetId);
      if (!asset) continue;
      if (clip.effects.length > 0) hasEffects = true;
      segments.push({
        assetId: clip.assetId,
        filePath: asset.filePath,
        inPoint: clip.inPoint,
        outPoint: clip.outPoint,
        effects: clip.effects.filter((effect) => effect.enabled),
      });
    }
  }
  return { segments, hasEffects };
}

const set = (value: unknown) => value !== undefined && value !== null;
const or = (value: unknown, fallback: unknown) => (set(value) ? value : fallback);

/** The queue's own step mapping: values passed as configured, defaults only for absent ones. */
export function legacyEffectsToPipelineSteps(effects: readonly ClipEffect[]): PipelineStep[] {
  return effects
    .filter((effect) => effect.enabled)
    .map((effect, idx) => {
      const config = effect.config ?? {};
      const step: PipelineStep = { id: `step-${idx}`, order: idx, type: effect.type, engine: effect.engine, model: effect.model || effect.engine };
      const fields = step as Record<string, unknown>;
      if (effect.type === 'interpolation') {
        fields.interpolationMultiplier = or(config.multiplier, 2);
        fields.sceneDetection = or(config.sceneDetection, true);
        fields.mlSceneDetection = or(config.mlSceneDetection, false);
      } else if (effect.type === 'upscaling') {
        fields.scale = or(config.scale, '2x');
      } else if (effect.type === 'restoration') {
        // no settings travel
      } else {
        // The compiler's defaults, under the queue keys only and without conversion.
        const defaults = effectFieldsWithDefault(effect.type, 'compiler');
        if (defaults.length === 0) fields.customPluginParams = config;
        for (const field of defaults) fields[field.queueKey] = or(config[field.queueKey], columnDefault(field, 'compiler'));
      }
      return step;
    });
}

/** The step fields a single-effect item takes over: those of the effects a queue item can run. */
const ITEM_STEP_FIELDS: readonly string[] = [
  'interpolationMultiplier', 'sceneDetection', 'mlSceneDetection', 'sceneModel', 'scale',
  ...studioStepFields(ITEM_EFFECT_TYPES).map((field) => field.queueKey),
  'customPluginParams',
];

const randomSuffix = () => Math.random().toString(36).slice(2, 8).padEnd(6, '0');

/**
 * One plain queue item per video clip. The item carries the clip's trim as its
 * edited segment, so the queue processes only the part kept on the timeline.
 */
export function exportToQueueItems(project: EditorProject, outputPath: string): QueueItem[] {
  const { segments } = buildExportPlan(project);
  return segments.map((segment) => {
    const segmentCut: VideoSegment = { startTime: Math.max(0, segment.inPoint), endTime: segment.outPoint, originalIndex: 0, clipPath: segment.filePath };
    const item: QueueItem = {
      id: `editor-${Date.now()}-${randomSuffix()}`,
      inputVideo: segment.filePath,
      outputPath,
      status: 'pending',
      progress: 0,
      createdAt: new Date().toISOString(),
      isPipeline: false,
      editedSegments: [segmentCut],
    };
    const steps = legacyEffectsToPipelineSteps(segment.effects);
    if (steps.length === 1) {
      const step = steps[0]! as Record<string, unknown>;
      const fields = item as Record<string, unknown>;
      fields.type = step.type;
      fields.engine = step.engine;
      fields.model = step.model;
      for (const key of ITEM_STEP_FIELDS) if (step[key] !== undefined) fields[key] = step[key];
    } else if (steps.length > 1) {
      item.isPipeline = true;
      item.pipelineSteps = steps;
    }
    return item;
  });
}

/** The folder that holds a file path (either separator); empty when the path names none. */
export function folderOf(path: string): string {
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  if (cut < 0) return '';
  return cut === 0 ? path.slice(0, 1) : path.slice(0, cut);
}
