import { describe, expect, it } from 'vitest';
import * as engine from './engine/TimelineEngine';
import type { ClipEffect, EditorProject, MediaAsset } from './engine/types';
import { createEffect, getDefaultConfig } from './EffectConfigurator';
import { exportToQueueItems, exportToSegmentData } from './ExportManager';
import { compileStudioPlan, effectsToPipelineSteps } from './studioGraphCompiler';
import { createStudioPlanCompileSignature } from './studioPlanSignature';
import { getStudioSummary } from './studioQueueMapper';
import type { CompiledStudioPlan } from './studioGraphTypes';

const asset = (id: string, duration = 30): MediaAsset => ({ id, filePath: `/v/${id}.mp4`, type: 'video', duration, label: id });
const effect = (type: string, config: Record<string, unknown> = {}, enabled = true): ClipEffect => ({
  id: `e-${type}-${Math.random()}`,
  type,
  engine: type,
  model: '',
  config,
  enabled,
});

/** A full project with clips given as [video lane index 0 or 1, asset, position, length, effects]. */
function project(clips: [number, string, number, number, ClipEffect[]?][], layers: [number, number, ClipEffect[]][] = []): EditorProject {
  let p = engine.initFullProject();
  for (const id of new Set(clips.map((clip) => clip[1]))) p = engine.addAsset(p, asset(id));
  for (const [lane, assetId, position, length, effects] of clips) {
    const track = p.timeline.tracks[1 + lane]!;
    p = engine.addClip(p, track.id, assetId, position, 1, 1 + length);
    const clip = p.timeline.tracks[1 + lane]!.clips.at(-1)!;
    if (effects) p = engine.updateClip(p, clip.id, { effects });
  }
  for (const [position, length, effects] of layers) {
    const adj = p.timeline.tracks[0]!;
    p = engine.addClip(p, adj.id, clips[0]![1], position, 0, length);
    p = engine.updateClip(p, p.timeline.tracks[0]!.clips.at(-1)!.id, { effects });
  }
  return p;
}

const starts = (plan: CompiledStudioPlan) => plan.segments.map((s) => [s.timeline.trackOrder, s.timeline.start]);

describe('studio plan compiler', () => {
  it('orders segments by video lane, then time, and numbers source files by first use', () => {
    const plan = compileStudioPlan(project([[1, 'b', 10, 2], [1, 'a', 2, 2], [0, 'a', 5, 2]]));
    expect(starts(plan)).toEqual([[0, 5], [1, 2], [1, 10]]);
    expect(plan.segments.map((s) => s.source.originalIndex)).toEqual([0, 0, 1]);
    expect(plan.segments[0]!.source).toEqual({ clipPath: '/v/a.mp4', originalIndex: 0, startTime: 1, endTime: 3 });
    expect(plan).toMatchObject({ version: 1, hasAdjustmentLayers: false, variants: [], previewPolicy: { maxCachedFrames: 64, debounceMs: 150, allowCloudPreview: false } });
    expect(plan.generatedAt).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  });

  it('skips clips whose asset left the bin; nothing left gives no segments', () => {
    const p = project([[0, 'a', 0, 2]]);
    expect(compileStudioPlan({ ...p, mediaBin: [] }).segments).toEqual([]);
  });

  it('numbers enabled clip effects, then overlapping adjustment effects after them', () => {
    const sharpen = effect('sharpening');
    const clipEffects = [effect('upscaling'), effect('sharpening', {}, false), sharpen];
    const plan = compileStudioPlan(project([[0, 'a', 0, 5, clipEffects], [0, 'a', 6, 3]], [[4, 2, [effect('temporal_fix')]]]));
    const [first, second] = plan.segments;
    expect(first!.resolvedEffects.map((n) => [n.id.split(':').slice(1).join(':'), n.scope, n.order, n.step.type])).toEqual([
      ['clip:0', 'clip', 0, 'upscaling'],
      ['clip:1', 'clip', 1, 'sharpening'],
      ['adjustment:0', 'adjustment', 2, 'temporal_fix'],
    ]);
    expect(first!.clipEffects[1]!.id).toBe(`${sharpen.id}-step-1`);
    expect(second!.resolvedEffects).toEqual([]); // the layer ends where this clip starts
    expect(plan.hasAdjustmentLayers).toBe(true);
  });

  it('counts an empty effects-lane clip as an adjustment layer', () => {
    expect(compileStudioPlan(project([[0, 'a', 0, 2]], [[0, 1, []]])).hasAdjustmentLayers).toBe(true);
  });

  it.each([
    ['interpolation', { multiplier: '4' }, { interpolationMultiplier: 4, sceneDetection: true, mlSceneDetection: false }],
    ['upscaling', {}, { scale: '2x' }],
    ['line_darken', { strength: 30 }, { lineDarkenStrength: 30, lineDarkenCap: 191, lineDarkenThinning: 0 }],
    ['qtgmc', { qtgmcOutputFps: '' }, { qtgmcPreset: 'medium', qtgmcTff: true, qtgmcOutputFps: 'same' }],
    ['descale', { height: '1080' }, { descaleHeight: 1080, descaleKernel: 'bicubic' }],
    ['hdr_convert', {}, { contrast: 1.1, exposure: 0, saturation: 1.1, aiStrength: 0.35, targetPeakNits: 1000 }],
    ['hdr_convert', getDefaultConfig('hdr_convert'), { contrast: 1.18, exposure: 0.12, targetPeakNits: 1000 }],
    ['chroma_key', { keyColor: '#0000FF' }, { customPluginParams: { keyColor: '#0000FF' } }],
    ['mystery', { a: 1 }, { type: 'custom', customPluginParams: { a: 1 } }],
  ])('maps %s with config %j', (type, config, expected) => {
    expect(effectsToPipelineSteps([effect(type, config)])[0]).toMatchObject(expected);
  });

  it('maps a custom plug-in effect to its plug-in id and strips the plug-in keys', () => {
    const step = effectsToPipelineSteps([
      { id: 'p', type: 'custom', engine: 'custom', model: 'fallback', enabled: true, config: { pluginId: ' grain ', pluginName: 'Grain', repoRoot: '/x', amount: 3 } },
    ])[0]!;
    expect(step).toEqual({
      id: 'p-step-0', order: 0, type: 'custom', engine: 'custom', model: 'grain',
      customPluginId: 'grain', customPluginKind: 'effect', customPluginParams: { amount: 3 },
    });
  });

  it('changes the signature for effect toggles but not for lane names', () => {
    const p = project([[0, 'a', 0, 2, [effect('sharpening')]]]);
    const signature = createStudioPlanCompileSignature(p);
    expect(createStudioPlanCompileSignature(engine.updateTrack(p, p.timeline.tracks[1]!.id, { name: 'Other' }))).toBe(signature);
    const clip = p.timeline.tracks[1]!.clips[0]!;
    const toggled = engine.updateClip(p, clip.id, { effects: [{ ...clip.effects[0]!, enabled: false }] });
    expect(createStudioPlanCompileSignature(toggled)).not.toBe(signature);
  });
});

describe('exports', () => {
  it('creates effects with default settings and a model that falls back to the engine', () => {
    expect(createEffect('upscaling', 'esrgan', '  ')).toMatchObject({ model: 'esrgan', config: { scale: '2x', tiling: false }, enabled: true });
    expect(createEffect('upscaling', 'x', 'm').id).toMatch(/^effect-\d+-\d+$/);
  });

  it('summarises segments with reversed ranges counting 0, rounded to one decimal', () => {
    const plan = compileStudioPlan(project([[0, 'a', 0, 1]]));
    plan.segments.push({ ...plan.segments[0]!, source: { ...plan.segments[0]!.source, startTime: 3, endTime: 2 } });
    plan.segments[0]!.source.startTime = 0;
    plan.segments[0]!.source.endTime = 1.26;
    expect(getStudioSummary(plan)).toMatchObject({ totalSegments: 2, totalDuration: 1.3, totalEffects: 0, studioPlanVersion: 1 });
  });

  it('hands the segments, distinct clip set and summary to the queue', () => {
    const data = exportToSegmentData(project([[0, 'a', 0, 2], [0, 'b', 2, 2], [1, 'a', 4, 1]]));
    expect(data.clips).toEqual({ original: '/v/a.mp4', additional: ['/v/b.mp4'] });
    expect(data.segments.map((s) => [s.order, s.label.startsWith('Studio clip '), s.clipPath])).toEqual([
      [0, true, '/v/a.mp4'], [1, true, '/v/b.mp4'], [2, true, '/v/a.mp4'],
    ]);
    expect(data.summary).toMatchObject({ totalSegments: 3, hasAdditionalClips: true, additionalClipsCount: 1 });
  });

  it('makes one trim-mode item per clip: one effect as fields, several as a pipeline, 0 kept', () => {
    const p = project([
      [0, 'a', 0, 2, [effect('sharpening', { sharpness: 0 })]],
      [0, 'b', 3, 2, [effect('upscaling'), effect('interpolation', { multiplier: 4 })]],
      [1, 'a', 0, 1],
    ]);
    const [one, two, plain] = exportToQueueItems(p, '/out');
    expect(one).toMatchObject({ type: 'sharpening', sharpness: 0, isPipeline: false, inputVideo: '/v/a.mp4', outputPath: '/out', status: 'pending' });
    expect(one!.editedSegments).toEqual([{ startTime: 1, endTime: 3, originalIndex: 0, clipPath: '/v/a.mp4' }]);
    expect(two!.isPipeline).toBe(true);
    expect(two!.pipelineSteps!.map((s) => [s.id, s.type, s.interpolationMultiplier])).toEqual([
      ['step-0', 'upscaling', undefined], ['step-1', 'interpolation', 4],
    ]);
    expect(plain!.type).toBeUndefined();
  });
});
