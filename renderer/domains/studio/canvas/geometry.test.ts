import { describe, expect, it } from 'vitest';
import * as engine from '../engine/TimelineEngine';
import { SnapEngine } from '../engine/SnapEngine';
import type { EditorProject } from '../engine/types';
import { clipAtPoint, fitLabel, formatRulerLabel, rulerTicks, tickSpacing } from './geometry';

function project(zoom = 100): { p: EditorProject; clipId: string } {
  let p = engine.addAsset(engine.initFullProject(), { id: 'a', filePath: '/a.mp4', type: 'video', duration: 20, label: 'a' });
  p = engine.addClip(p, p.timeline.tracks[1]!.id, 'a', 2, 0, 3);
  p = engine.updateView(p, { zoom });
  return { p, clipId: p.timeline.tracks[1]!.clips[0]!.id };
}

describe('timeline canvas geometry', () => {
  it.each([
    [3725.5, '1:02:05'],
    [65.5, '1:05:15'],
    [0, '0:00:00'],
  ])('labels %s s as %s', (seconds, label) => {
    expect(formatRulerLabel(seconds)).toBe(label);
  });

  it.each([
    [400, 1, 1 / 30],
    [1000, 1, 1 / 30],
    [100, 5, 1],
    [9.9, 300, 60],
  ])('ticks at zoom %s every %s s major, %s s minor', (zoom, major, minor) => {
    expect(tickSpacing(zoom)).toEqual({ major, minor });
  });

  it('marks every 30th tick major at 400 px/s', () => {
    const { p } = project(400);
    const ticks = rulerTicks(p, 800);
    expect(ticks.filter((t) => t.major).map((t) => Math.round(t.time))).toEqual([0, 1, 2]);
  });

  it.each([
    // A short clip fitted to a narrow canvas: the seconds are labelled.
    [190, 570, [0, 1, 2]],
    // 100 px/s: majors 5 s apart, and the seconds between them labelled along the ruler.
    [100, 800, [0, 1, 2, 3, 4, 5, 6, 7]],
    // Minor ticks too close for labels (a frame apart) stay bare.
    [500, 300, [0]],
  ])('labels at zoom %s on a %s px canvas the ticks at %j s', (zoom, width, labelled) => {
    const { p } = project(zoom);
    const shown = rulerTicks(p, width).filter((t) => t.labelled && t.time * zoom < width);
    expect(shown.map((t) => Math.round(t.time))).toEqual(labelled);
  });

  it.each([
    ['first 6 px start an in-trim', 201, 'in'],
    ['last 6 px start an out-trim', 498, 'out'],
    ['the middle moves', 350, undefined],
  ])('hit test: %s', (_name, x, edge) => {
    const { p, clipId } = project();
    const hit = clipAtPoint(p, x, 28 + 80 + 10);
    expect(hit?.clip.id).toBe(clipId);
    expect(hit?.edge).toBe(edge);
  });

  it('misses between lanes and above them', () => {
    const { p } = project();
    expect(clipAtPoint(p, 300, 10)).toBeNull();
    expect(clipAtPoint(p, 600, 118)).toBeNull();
  });

  it.each([
    [5, true],
    [7, true],
    [10, false],
  ])('snaps a clip start %s px from the playhead at zoom 100: %s', (px, snaps) => {
    const { p, clipId } = project();
    const seeked = engine.seekTo(p, 4);
    const result = new SnapEngine().findSnap(4 + px / 100, seeked, 100, clipId);
    expect(result.snapped).toBe(snaps);
    if (snaps) expect(result.point?.source).toBe('playhead');
  });

  it('fits labels with an ellipsis, or nothing when even that does not fit', () => {
    const measure = (text: string) => text.length * 10;
    expect(fitLabel('clip.mp4', 100, measure)).toBe('clip.mp4');
    expect(fitLabel('a-long-name.mp4', 60, measure)).toBe('a-l...');
    expect(fitLabel('abc', 20, measure)).toBe('');
  });
});
