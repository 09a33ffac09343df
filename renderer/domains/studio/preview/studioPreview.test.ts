// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeInternals } from '../../../test/fakeShell';
import * as engine from '../engine/TimelineEngine';
import type { ClipEffect, EditorProject } from '../engine/types';
import { compileStudioPlan } from '../studioGraphCompiler';
import { createStudioPlanCompileSignature } from '../studioPlanSignature';
import { clientHash, friendlyPreviewError, StudioPreviewOrchestrator } from './studioPreviewOrchestrator';
import { OUTPUT_TIMEOUT_TEXT, StudioPreviewScheduler } from './studioPreviewScheduler';
import { createStudioVariant } from './studioVariantManager';
import { zoomIn, zoomOut } from './useCompareInteraction';

const sharpen: ClipEffect = { id: 'fx1', type: 'sharpening', engine: 'sharpening', model: 'sharpening', config: {}, enabled: true };

/** Clip a (0-4 s, sharpened) and, after a gap, clip b (6-8 s, no effects). */
function project(): EditorProject {
  let p = engine.addAsset(engine.initFullProject(), { id: 'a', filePath: '/v/a.mp4', type: 'video', duration: 10, label: 'a' });
  const v1 = p.timeline.tracks[1]!.id;
  p = engine.addClip(p, v1, 'a', 0, 2, 6);
  p = engine.updateClip(p, p.timeline.tracks[1]!.clips[0]!.id, { effects: [sharpen] });
  p = engine.addClip(p, v1, 'a', 6, 0, 2);
  return p;
}

function setup(render: (cmd: string, args?: Record<string, unknown>) => Promise<unknown>) {
  const { invoke } = installFakeInternals(render);
  const scheduler = new StudioPreviewScheduler({
    orchestrator: new StudioPreviewOrchestrator(),
    cancelRun: (runId) => invoke('cancel_studio_run', { request: { runId } }),
    now: () => Date.now(),
  });
  const p = project();
  const inputs = (playhead: number) => ({ plan: compileStudioPlan(p), signature: createStudioPlanCompileSignature(p), hasClips: true, warmRunnerEnabled: true, playhead });
  return { invoke, scheduler, inputs, calls: (cmd: string) => invoke.mock.calls.filter(([name]) => name === cmd) };
}

const frames = async (cmd: string) => (cmd === 'extract_preview_frame' ? '/tmp/raw.jpg' : cmd === 'render_studio_preview' ? { framePath: '/tmp/fx.jpg', renderMs: 5, processedStepCount: 1, fromCache: false } : null);

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('studio preview scheduling', () => {
  it('debounces three playhead moves into one render for the last position', async () => {
    const { scheduler, inputs, calls } = setup(frames);
    scheduler.handleSurfaceChange('output');
    await vi.runAllTimersAsync();
    const before = calls('render_studio_preview').length;
    for (const time of [1, 1.5, 2]) {
      scheduler.setInputs(inputs(time), false);
      await vi.advanceTimersByTimeAsync(40);
    }
    await vi.advanceTimersByTimeAsync(200);
    const renders = calls('render_studio_preview').slice(before);
    expect(renders).toHaveLength(1);
    expect((renders[0]![1] as { request: { timelineTime: number; windowSeconds: number; warmRunnerIdleTimeoutMs: number } }).request).toMatchObject({
      timelineTime: 2,
      windowSeconds: 0.1,
      maxPreviewResolution: 0,
      warmRunnerIdleTimeoutMs: 45000,
    });
    expect(scheduler.getState()).toMatchObject({ runState: 'ready', leftFrameUrl: expect.stringContaining('fx.jpg') });
  });

  it('extracts a plain frame for a segment without effects and reports a gap as degraded', async () => {
    const { scheduler, inputs, calls } = setup(frames);
    scheduler.setInputs(inputs(7), false);
    scheduler.handleSurfaceChange('output');
    await vi.runAllTimersAsync();
    expect(calls('render_studio_preview')).toHaveLength(0);
    expect(calls('extract_preview_frame')[0]![1]).toEqual({ inputPath: '/v/a.mp4', timestamp: 1 });
    scheduler.setInputs(inputs(5), false);
    await vi.runAllTimersAsync();
    expect(scheduler.getState()).toMatchObject({ previewDiagnostics: 'No active segment at playhead', runState: 'degraded' });
  });

  it('answers a refresh at the same playhead from the client cache', async () => {
    const { scheduler, inputs, calls } = setup(frames);
    scheduler.setInputs(inputs(1), false);
    scheduler.handleSurfaceChange('output');
    await vi.runAllTimersAsync();
    scheduler.refreshFrame();
    await vi.runAllTimersAsync();
    expect(calls('render_studio_preview')).toHaveLength(1);
    expect(scheduler.getState().previewDiagnostics).toMatch(/ \(cache\)$/);
  });

  it('clears the frames with the time-out text when a render takes over 90 s', async () => {
    const { scheduler, inputs } = setup((cmd) => (cmd === 'render_studio_preview' ? new Promise(() => undefined) : frames(cmd)));
    scheduler.setInputs(inputs(1), false);
    scheduler.handleSurfaceChange('output');
    await vi.advanceTimersByTimeAsync(90001);
    expect(scheduler.getState()).toMatchObject({ previewDiagnostics: `preview failed: ${OUTPUT_TIMEOUT_TEXT}`, runState: 'failed', leftFrameUrl: null });
  });

  it('says so when the project has no clips', async () => {
    const { scheduler, inputs, invoke } = setup(frames);
    scheduler.setInputs({ ...inputs(0), hasClips: false }, false);
    scheduler.handleSurfaceChange('output');
    await vi.runAllTimersAsync();
    expect(scheduler.getState()).toMatchObject({ previewDiagnostics: 'No clips available for preview', runState: 'idle' });
    expect(invoke).not.toHaveBeenCalled();
  });
});

describe('preview client pieces', () => {
  it('evicts the oldest-rendered answer at the 65th entry', async () => {
    vi.useRealTimers();
    installFakeInternals(frames);
    const orchestrator = new StudioPreviewOrchestrator();
    const plan = compileStudioPlan(project());
    for (let i = 0; i < 65; i += 1) await orchestrator.requestFrame({ plan, timelineTime: 6 + i / 100, compareMode: 'single' });
    expect(orchestrator.size).toBe(64);
  });

  it.each([
    ['Error: havsfunc missing', 'Preview pipeline dependency missing (havsfunc). Disable QTGMC in this segment or install the missing runtime dependency.'],
    ['FFmpeg failed with code 1', 'Preview render failed in backend. Remove the failing effect and retry.'],
    ['x'.repeat(300), `${'x'.repeat(240)}...`],
  ])('friendly text of %s', (message, expected) => {
    expect(friendlyPreviewError(message)).toBe(expected);
  });

  it('hashes with FNV-1a over UTF-16 without padding', () => {
    expect(clientHash('')).toBe('811c9dc5');
    expect(clientHash('a')).toBe('e40c292c');
  });

  it('zooms the compare view in quarter steps within 0.5 and 6', () => {
    expect([zoomOut(1), zoomIn(6), zoomOut(0.5)]).toEqual([0.75, 6, 0.5]);
    expect(createStudioVariant('   ').name).toBe('Untitled Variant');
  });
});
