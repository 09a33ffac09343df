import { describe, expect, it } from 'vitest';
import * as engine from './TimelineEngine';
import type { EditorProject, MediaAsset } from './types';

const asset = (id: string, duration: number): MediaAsset => ({ id, filePath: `/v/${id}.mp4`, type: 'video', duration, label: `${id}.mp4` });

/** A fresh full project with one 10-second asset placed on V1 from `position`. */
function withClip(position = 0): { project: EditorProject; clipId: string } {
  let project = engine.addAsset(engine.initFullProject(), asset('a', 10));
  const v1 = project.timeline.tracks[1]!;
  project = engine.addClip(project, v1.id, 'a', position, 0, 10);
  return { project, clipId: project.timeline.tracks[1]!.clips[0]!.id };
}

const trackNames = (project: EditorProject) => project.timeline.tracks.map((track) => track.name);

describe('timeline engine', () => {
  it('builds the full and trim projects with their lanes', () => {
    expect(trackNames(engine.initFullProject())).toEqual(['Adj1', 'V1', 'V2', 'A1']);
    expect(engine.initFullProject().timeline.tracks.map((t) => t.height)).toEqual([80, 80, 80, 60]);
    const trim = engine.initTrimProject(asset('a', 7));
    expect(trim.mode).toBe('trim');
    expect(trim.timeline.duration).toBe(7);
    expect(trim.timeline.tracks[0]!.clips[0]).toMatchObject({ position: 0, inPoint: 0, outPoint: 7, duration: 7 });
  });

  it('keeps an empty project at duration 0 with the playhead at 0', () => {
    const project = engine.seekTo(engine.initFullProject(), 5);
    expect(project.timeline.duration).toBe(0);
    expect(project.playhead).toBe(0);
  });

  it.each([
    ['in-edge past the out-edge stops 0.01 before it', 'in' as const, 12, { inPoint: 9.99, position: 9.99, duration: expect.closeTo(0.01, 9) }],
    ['in-edge below 0 stops at 0', 'in' as const, -3, { inPoint: 0, position: 0, duration: 10 }],
    ['out-edge beyond the source stops at its end', 'out' as const, 12, { outPoint: 10, duration: 10 }],
    ['out-edge before the in-edge keeps 0.01', 'out' as const, -1, { outPoint: 0.01, duration: expect.closeTo(0.01, 9) }],
  ])('trims the %s', (_name, edge, time, expected) => {
    const { project, clipId } = withClip();
    const trimmed = engine.trimClip(project, clipId, edge, time, project.mediaBin[0]);
    expect(engine.findClip(trimmed, clipId)!.clip).toMatchObject(expected);
    expect(engine.findClip(project, clipId)!.clip.duration).toBe(10); // argument untouched
  });

  it('keeps the right end in place when the in-edge moves', () => {
    const { project, clipId } = withClip(5);
    const clip = engine.findClip(engine.trimClip(project, clipId, 'in', 2, project.mediaBin[0]), clipId)!.clip;
    expect(clip.position + clip.duration).toBeCloseTo(15);
    expect(clip.position).toBe(7);
  });

  it('splits a video clip onto a new lane above, named after the video lane count', () => {
    const { project, clipId } = withClip();
    const split = engine.splitAtPlayhead(project, clipId, 4);
    expect(trackNames(split)).toEqual(['Adj1', 'V3', 'V1', 'V2', 'A1']);
    const right = split.timeline.tracks[1]!.clips[0]!;
    expect(right).toMatchObject({ position: 4, inPoint: 4, outPoint: 10, duration: 6 });
    expect(engine.findClip(split, clipId)!.clip).toMatchObject({ outPoint: 4, duration: 4 });
    expect(split.selection.clipIds).toEqual([right.id]);
  });

  it('splits an audio clip on its own lane and copies effects with new ids', () => {
    let project = engine.addAsset(engine.initFullProject(), asset('a', 10));
    const a1 = project.timeline.tracks[3]!;
    project = engine.addClip(project, a1.id, 'a', 0, 0, 10);
    const clipId = project.timeline.tracks[3]!.clips[0]!.id;
    project = engine.updateClip(project, clipId, {
      effects: [{ id: 'e1', type: 'sharpening', engine: 'sharpening', model: 'sharpening', config: {}, enabled: true }],
    });
    const split = engine.splitAtPlayhead(project, clipId, 5);
    expect(split.timeline.tracks).toHaveLength(4);
    const [left, right] = split.timeline.tracks[3]!.clips;
    expect(left!.effects[0]!.id).toBe('e1');
    expect(right!.effects[0]!.id).toMatch(/^fx-\d+-\d+$/);
  });

  it.each([0.005, 9.995, 0.01, 9.99])('does not split within 0.01 s of an end (%s)', (time) => {
    const { project, clipId } = withClip();
    expect(engine.splitAtPlayhead(project, clipId, time)).toBe(project);
  });

  it('removes only clips of unlocked lanes and keeps the locked ones selected', () => {
    let { project, clipId } = withClip();
    const v2 = project.timeline.tracks[2]!;
    project = engine.addClip(project, v2.id, 'a', 0, 0, 3);
    const locked = project.timeline.tracks[2]!.clips[0]!.id;
    project = engine.updateTrack(project, v2.id, { locked: true });
    project = engine.selectAll(project);
    const removed = engine.removeClips(project, project.selection.clipIds);
    expect(engine.findClip(removed, clipId)).toBeUndefined();
    expect(removed.selection.clipIds).toEqual([locked]);
    expect(removed.timeline.duration).toBe(3);
  });

  it('removes an asset with its clips from locked lanes too', () => {
    let { project } = withClip();
    project = engine.updateTrack(project, project.timeline.tracks[1]!.id, { locked: true });
    const removed = engine.removeAsset(project, 'a');
    expect(removed.mediaBin).toEqual([]);
    expect(removed.timeline.tracks.every((track) => track.clips.length === 0)).toBe(true);
  });

  it('refuses moves from or to a locked lane and clamps negative positions', () => {
    const { project, clipId } = withClip(3);
    const v2 = project.timeline.tracks[2]!.id;
    expect(engine.findClip(engine.moveClip(project, clipId, v2, -4), clipId)).toMatchObject({ clip: { position: 0, trackId: v2 } });
    const locked = engine.updateTrack(project, v2, { locked: true });
    expect(engine.moveClip(locked, clipId, v2, 1)).toBe(locked);
  });

  it('finds clips at a time, top visible video clip first', () => {
    let { project } = withClip(0);
    const v2 = project.timeline.tracks[2]!.id;
    project = engine.addClip(project, v2, 'a', 2, 0, 4);
    expect(engine.getClipsAtTime(project, 10)).toHaveLength(0); // end is exclusive
    expect(engine.getClipsAtTime(project, 3)).toHaveLength(2);
    const v1 = project.timeline.tracks[1]!;
    expect(engine.getTopVideoClipAtTime(project, 3)!.trackId).toBe(v1.id);
    const hidden = engine.updateTrack(project, v1.id, { muted: true });
    expect(engine.getTopVideoClipAtTime(hidden, 3)!.trackId).toBe(v2);
  });

  it.each([
    [100, 1e9, 1000],
    [100, -0.9999999, 0.1],
    [100, 0.2, 120],
  ])('zoom %s by %s stays within 0.1 to 1000 (%s)', (start, delta, expected) => {
    const project = engine.updateView(engine.initFullProject(), { zoom: start });
    expect(engine.zoomTimeline(project, delta).viewState.zoom).toBeCloseTo(expected);
  });

  it('keeps the anchor time under the same pixel unless the scroll would go negative', () => {
    const project = engine.updateView(engine.initFullProject(), { zoom: 100, scrollX: 200 });
    const zoomed = engine.zoomTimeline(project, 1, 5);
    expect(5 * zoomed.viewState.zoom - zoomed.viewState.scrollX).toBeCloseTo(5 * 100 - 200);
    expect(engine.zoomTimeline(project, -0.5, 5).viewState.scrollX).toBe(0);
  });

  it('keeps markers sorted and toggles additive selection', () => {
    let project = engine.addMarker(engine.initFullProject(), 5, 'b');
    project = engine.addMarker(project, 1, 'a');
    expect(project.timeline.markers.map((m) => [m.label, m.color])).toEqual([['a', '#ef4444'], ['b', '#ef4444']]);
    project = engine.selectClip(project, 'x', false);
    project = engine.selectClip(project, 'y', true);
    expect(engine.selectClip(project, 'x', true).selection.clipIds).toEqual(['y']);
  });
});
