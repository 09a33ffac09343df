import { describe, expect, it } from 'vitest';
import { DOT_GAP, dotPattern, gridShift, MIN_DOT_RADIUS, type ViewTransform } from './dotGridGeometry';

/** Where a CSS transform `translate(dx, dy) scale(s)` about the origin takes a point. */
function applyShift(shift: string, [x, y]: [number, number]): [number, number] {
  const [, dx, dy, s] = shift.match(/^translate\((-?[\d.e+-]+)px, (-?[\d.e+-]+)px\) scale\(([\d.e+-]+)\)$/)!.map(Number);
  return [x * s + dx, y * s + dy];
}

/** Where view `view` puts the graph point `point` in the pane. */
const onScreen = ([x, y, zoom]: ViewTransform, [px, py]: [number, number]): [number, number] => [px * zoom + x, py * zoom + y];

describe('dot grid pattern', () => {
  // A dot is as large as the zoom makes it, but never under a pixel across; it stays centred where
  // the zoom puts it.
  it.each([
    [0.05, MIN_DOT_RADIUS],
    [0.2, MIN_DOT_RADIUS],
    [0.5, MIN_DOT_RADIUS],
    [1, 0.5],
    [1.37, 0.685],
    [2, 1],
  ])('at zoom %s draws dots of radius %s', (zoom, radius) => {
    const p = dotPattern([60, 60, zoom], 0);
    expect(p.radius).toBeCloseTo(radius);
    expect(p.centre).toBeCloseTo(zoom / 2);
    expect(p.gap).toBeCloseTo(DOT_GAP * zoom);
  });
});

describe('dot grid moved during a gesture', () => {
  const W = 1373;
  const H = 853;
  const M = Math.ceil(W / 2);
  const start: ViewTransform = [60, 60, 1];
  // A pan, a zoom in about the pane's middle, a zoom out within the margin, and both at once.
  const zoomAbout = (view: ViewTransform, factor: number, [cx, cy]: [number, number]): ViewTransform => [cx - (cx - view[0]) * factor, cy - (cy - view[1]) * factor, view[2] * factor];
  it.each<[string, ViewTransform]>([
    ['pan', [60 - 300, 60 + 120, 1]],
    ['zoom in', zoomAbout(start, 2, [W / 2, H / 2])],
    ['zoom out', zoomAbout(start, 0.6, [W / 2, H / 2])],
    ['zoom out and pan', [zoomAbout(start, 0.8, [100, 700])[0] + 40, zoomAbout(start, 0.8, [100, 700])[1] - 30, 0.8]],
  ])('puts every graph point where the new view shows it: %s', (_name, now) => {
    const shift = gridShift(start, now, M, W, H);
    expect(shift).not.toBeNull();
    for (const point of [[0, 0], [123.4, -56.7], [2000, 900]] as [number, number][]) {
      const [x, y] = applyShift(shift!, onScreen(start, point));
      const [ex, ey] = onScreen(now, point);
      expect(x).toBeCloseTo(ex, 6);
      expect(y).toBeCloseTo(ey, 6);
    }
  });

  it.each<[string, ViewTransform]>([
    ['a zoom out past what the margin covers', zoomAbout(start, 0.3, [W / 2, H / 2])],
    ['a pan longer than the margin', [60 - M - 10, 60, 1]],
    ['a pan down longer than the margin', [60, 60 + M + 10, 1]],
  ])('asks for the grid to be drawn anew after %s', (_name, now) => {
    expect(gridShift(start, now, M, W, H)).toBeNull();
  });
});
