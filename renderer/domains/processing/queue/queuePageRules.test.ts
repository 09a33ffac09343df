import { describe, expect, it } from 'vitest';
import type { QueueItem } from './types';
import { studioItemFacts } from './studioItemFacts';
import { duplicateItem, formatDuration, getQueueItemOutputSettingsLabel, moveToTop, planResume, prepareStart, startNowList, stoppedWithCheckpointText, typeLabel } from './queuePageRules';

const item = (id: string, status: QueueItem['status'], extra: Partial<QueueItem> = {}): QueueItem => ({
  id,
  status,
  type: 'interpolation',
  isPipeline: false,
  progress: 0,
  createdAt: '',
  inputVideo: `/in/${id}.mp4`,
  outputPath: '/out',
  outputFileName: `${id}_out.mp4`,
  ...extra,
});

describe('queue page rules', () => {
  it('a stopped card names the frames its checkpoint kept, and none without a checkpoint', () => {
    const cases: [Partial<QueueItem>, string][] = [
      [{ resumeProgressPercent: 32.6, resumeFrame: 163, resumePartialPath: '/tmp/c.mp4' }, 'Stopped with partial output 33% (163 frames kept)'],
      [{ resumeProgressPercent: 1, resumeFrame: 1, resumePartialPath: '/tmp/c.mp4' }, 'Stopped with partial output 1% (1 frame kept)'],
      // A pipeline's counter without a checkpoint is no count of kept frames.
      [{ resumeProgressPercent: 40, resumeFrame: 200 }, 'Stopped with partial output 40%'],
    ];
    for (const [extra, text] of cases) expect(stoppedWithCheckpointText(item('A', 'stopped', extra))).toBe(text);
  });

  it('marks the first pending item for a start and refuses empty or finished queues', () => {
    const started = prepareStart([item('A', 'completed'), item('B', 'pending'), item('C', 'pending')]);
    expect(started.ok && started.items.map((i) => i.status)).toEqual(['completed', 'processing', 'pending']);
    expect(prepareStart([])).toEqual({ ok: false, message: 'Queue is empty. Add items to the queue first.' });
    expect(prepareStart([item('A', 'failed')])).toEqual({ ok: false, message: 'No pending items in the queue.' });
  });

  it('"Start Now" on C puts it first so it is the one started', () => {
    const list = moveToTop([item('A', 'pending'), item('B', 'pending'), item('C', 'pending')], 'C');
    const started = prepareStart(list);
    expect(started.ok && started.items.map((i) => `${i.id}:${i.status}`)).toEqual(['C:processing', 'A:pending', 'B:pending']);
  });

  it('"Start Now" runs a failed item again, from the start; a completed one is left as it is', () => {
    const list = [item('A', 'completed'), item('B', 'failed', { progress: 40 }), item('C', 'pending')];
    const again = prepareStart(startNowList(list, 'B'));
    expect(again.ok && again.items.map((i) => `${i.id}:${i.status}:${i.progress}`)).toEqual(['B:processing:0', 'A:completed:0', 'C:pending:0']);
    expect(startNowList(list, 'A').map((i) => `${i.id}:${i.status}`)).toEqual(['A:completed', 'B:failed', 'C:pending']);
  });

  it('a studio export is named as such and writes beside its first clip in timeline order', () => {
    const segment = (clipPath: string, start: number, effects: number) => ({
      source: { clipPath },
      timeline: { start, trackOrder: 0 },
      resolvedEffects: Array.from({ length: effects }, () => ({})),
    });
    const plan = { version: 1, projectId: 'p', generatedAt: '', hasAdjustmentLayers: false, segments: [segment('/v/b.mov', 3, 1), segment('/v/a.mp4', 0, 0), segment('/v/a.mp4', 5, 2)] };
    const studio = item('S', 'pending', { type: undefined, studioPlan: plan, inputVideo: '/v/a.mp4', outputPath: '/v', outputFileName: undefined });
    expect(typeLabel(studio)).toBe('Studio Export');
    expect(studioItemFacts(studio)).toEqual({ clips: 2, segments: 3, effectSteps: 3, outputFile: '/v/a_studio.mp4' });
    expect(studioItemFacts({ ...studio, outputFileName: 'cut.mkv' }).outputFile).toBe('/v/cut.mkv');
    // A chosen name is named as the render names it: a dotted name without a container's extension gets one.
    expect(studioItemFacts({ ...studio, outputFileName: 'My.Movie' }).outputFile).toBe('/v/My.Movie.mp4');
    expect(studioItemFacts({ ...studio, outputFileName: 'take.2' }).outputFile).toBe('/v/take.2.mp4');
    expect(studioItemFacts({ ...studio, outputFileName: 'clip.WEBM' }).outputFile).toBe('/v/clip.WEBM');
    expect(typeLabel({ ...studio, type: 'upscaling' })).toBe('Upscaling');
  });

  it('resuming a stopped local item keeps its percent and records what the resume needs', () => {
    const plan = planResume(item('A', 'stopped', { resumeProgressPercent: 42, resumeFrame: 10, resumeTotalFrames: 100, resumePartialPath: '/app/.tavro/temp/p.mp4' }));
    expect(plan.item).toMatchObject({ status: 'pending', progress: 42, resumeOriginalInputVideo: '/in/A.mp4', resumeFinalOutputPath: '/out/A_out.mp4' });
    expect(plan.logLine).toBe(
      '[tavro] Resume queued: canTrueResume=true source=/in/A.mp4 final=/out/A_out.mp4 frame=10/100 partial=/app/.tavro/temp/p.mp4',
    );
    const cloud = planResume(item('B', 'stopped', { useModal: true }));
    expect(cloud.logLine).toContain('canTrueResume=false');
    expect(cloud.item.resumeFinalOutputPath).toBeUndefined();
  });

  it('a duplicate is a pending copy with a new id', () => {
    const copy = duplicateItem(item('A', 'failed', { progress: 70, thumbnail: '/t.jpg' }), 1234);
    expect(copy).toMatchObject({ id: '1234', status: 'pending', progress: 0, thumbnail: '/t.jpg', inputVideo: '/in/A.mp4' });
  });

  it('a copy of a stopped item runs from its first frame: it takes none of the checkpoint and no written step', () => {
    const stopped = item('A', 'stopped', {
      inputVideo: '/tmp/tail.mp4',
      resumeOriginalInputVideo: '/in/A.mp4',
      resumeFrame: 49,
      resumeTotalFrames: 75,
      resumePartialPath: '/cache/partial_checkpoint_A.mkv',
      resumeFinalOutputPath: '/out/A_out.mp4',
      pipelineResumeTempDir: '/data/pipeline_temp/A',
      pipelineSteps: [{ type: 'upscaling', status: 'completed', outputFile: '/data/pipeline_temp/A/step_0.mkv' }],
    } as Partial<QueueItem>);
    const copy = duplicateItem(stopped, 1234);
    expect(copy.inputVideo).toBe('/in/A.mp4');
    expect(Object.keys(copy).filter((key) => key.startsWith('resume') || key === 'pipelineResumeTempDir')).toEqual([]);
    expect(copy.pipelineSteps?.[0]).not.toHaveProperty('outputFile');
    expect(stopped.resumeFrame).toBe(49);
  });

  it.each([
    [{ type: 'interpolation' }, '2x'],
    [{ type: 'interpolation', interpolationMultiplier: 4 }, '4x'],
    [{ type: 'upscaling' }, '2x'],
    [{ type: 'pass_resize', passResizeLongestEdge: 1080 }, '1080px'],
    [{ type: 'restoration' }, 'Default'],
    [{ type: 'sharpening', scale: '3x' }, '3x'],
  ] as const)('output settings of %j is %j', (extra, label) => {
    expect(getQueueItemOutputSettingsLabel(item('A', 'pending', extra as Partial<QueueItem>))).toBe(label);
  });

  it.each([
    [45.4, '45s'],
    [125, '2m 5s'],
    [120, '2m'],
    [3600, '1h'],
    [3720, '1h 2m'],
  ])('duration %d s shows %j', (seconds, text) => {
    expect(formatDuration(seconds)).toBe(text);
  });

  it('labels types, pipelines and unknown kinds', () => {
    expect(typeLabel(item('A', 'pending', { type: 'qtgmc' }))).toBe('QTGMC Deinterlace');
    expect(typeLabel(item('A', 'pending', { type: undefined }))).toBe('Unknown');
    expect(typeLabel(item('A', 'pending', { type: 'mystery' }))).toBe('mystery');
    expect(typeLabel(item('A', 'pending', { isPipeline: true, pipelineSteps: [{ id: 'a', type: 'upscaling' }] }))).toBe('Pipeline (1 steps)');
  });
});
