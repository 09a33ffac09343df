import { describe, expect, it } from 'vitest';
import { NODE_HEIGHT_GUESS, NODE_WIDTH } from './canvasGraph';
import { DOT_GAP, dotGridLayout, gridCovers, MIN_DOT_RADIUS } from './dotGridGeometry';
import { aroundView, contains, overlaps } from './keptGraph';
import { KEPT_MARGIN_SHARE } from './useKeptArea';
import { viewRect } from './miniMapGeometry';

type View = readonly [number, number, number];
const W = 1373;
const H = 853;
const zoomAbout = (view: View, factor: number, [cx, cy]: [number, number]): View => [cx - (cx - view[0]) * factor, cy - (cy - view[1]) * factor, view[2] * factor];

describe('dot grid layout', () => {
  // The dots sit where the page's grid always drew them on screen: at x % gap - gap / 2 plus half
  // a dot, in steps of the gap, for a view at x with the gap scaled by the zoom; never under a
  // pixel across.
  it.each<[View, number]>([
    [[60, 60, 1], 0.5],
    [[-237.5, 411.25, 1.37], 0.5],
    [[60, 60, 2], 0.5],
    [[13, -7, 0.5], MIN_DOT_RADIUS / 0.5],
    [[13, -7, 0.2], MIN_DOT_RADIUS / 0.2],
  ])('for the view %j puts each dot where the screen grid had it, radius %s graph units', (view, radius) => {
    const [x, y, zoom] = view;
    const layout = dotGridLayout(viewRect(view, W, H), zoom);
    expect(layout.radius).toBeCloseTo(radius);
    expect(layout.radius * zoom).toBeGreaterThanOrEqual(MIN_DOT_RADIUS - 1e-9);
    // The first dot of the area's pattern, on screen.
    const dotX = (layout.area.x + layout.offset + layout.centre) * zoom + x;
    const dotY = (layout.area.y + layout.offset + layout.centre) * zoom + y;
    const gap = DOT_GAP * zoom;
    const screenX = (x % gap) - gap / 2 + zoom / 2;
    const screenY = (y % gap) - gap / 2 + zoom / 2;
    const offGrid = (d: number) => Math.abs(d / gap - Math.round(d / gap));
    expect(offGrid(dotX - screenX)).toBeCloseTo(0, 6);
    expect(offGrid(dotY - screenY)).toBeCloseTo(0, 6);
  });

  it('covers the view with a margin, its corner on the gap', () => {
    const view = viewRect([60, 60, 1], W, H);
    const { area } = dotGridLayout(view, 1);
    expect(area.x % DOT_GAP).toBeCloseTo(0);
    expect(area.y % DOT_GAP).toBeCloseTo(0);
    expect(area.x).toBeLessThanOrEqual(view.x - view.width / 2);
    expect(area.x + area.width).toBeGreaterThanOrEqual(view.x + view.width * 1.5);
    expect(area.y + area.height).toBeGreaterThanOrEqual(view.y + view.height * 1.5);
  });

  // The grid spans the graph's layer: a node the widened kept area takes in at any of its edges
  // must lie on it, or the layer grows mid-gesture and is painted again whole.
  it.each<[string, View]>([
    ['zoom 1', [60, 60, 1]],
    ['zoomed out', [400, -120, 0.5]],
    ['zoomed in', [-900, -300, 2]],
  ])('holds every node the kept area takes in at %s', (_name, at) => {
    const view = viewRect(at, W, H);
    const { area } = dotGridLayout(view, at[2]);
    const kept = aroundView(view, KEPT_MARGIN_SHARE);
    const size = { width: NODE_WIDTH, height: NODE_HEIGHT_GUESS * 2 };
    const corners = [
      { x: kept.x - size.width + 1, y: kept.y - size.height + 1 },
      { x: kept.x + kept.width - 1, y: kept.y - size.height + 1 },
      { x: kept.x - size.width + 1, y: kept.y + kept.height - 1 },
      { x: kept.x + kept.width - 1, y: kept.y + kept.height - 1 },
    ];
    for (const corner of corners) {
      const node = { ...corner, ...size };
      expect(overlaps(node, kept)).toBe(true);
      expect(contains(area, node)).toBe(true);
    }
  });

  const start: View = [60, 60, 1];
  it.each<[string, View, boolean]>([
    ['a pan within the margin', [60 - 300, 60 + 120, 1], true],
    ['a zoom in', zoomAbout(start, 2, [W / 2, H / 2]), true],
    ['a zoom out to 0.6', zoomAbout(start, 0.6, [W / 2, H / 2]), true],
    ['a zoom out past what the margin covers', zoomAbout(start, 0.3, [W / 2, H / 2]), false],
    ['a pan longer than the margin', [60 - W, 60, 1], false],
  ])('a grid drawn at the first view serves %s: %s', (_name, now, served) => {
    const drawn = dotGridLayout(viewRect(start, W, H), 1);
    expect(gridCovers(drawn, viewRect(now, W, H))).toBe(served);
  });
});
