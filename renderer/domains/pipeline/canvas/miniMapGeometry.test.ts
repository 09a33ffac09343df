import { describe, expect, it } from 'vitest';
import { boxesPath, drawnBoxes, miniMapFrame, viewRect } from './miniMapGeometry';

const numbers = (text: string) => text.split(/[^-\d.]+/).filter(Boolean).map(Number);

describe('the canvas overview', () => {
  it('draws shown nodes with a size, and bounds them', () => {
    const { boxes, bounds } = drawnBoxes([
      { x: 0, y: 0, width: 100, height: 50 },
      { x: 300, y: -20, width: 100, height: 50 },
      { x: 900, y: 900, width: 100, height: 50, hidden: true },
      { x: -500, y: 0, width: 0, height: 0 },
    ]);
    expect(boxes).toHaveLength(2);
    expect(bounds).toEqual({ x: 0, y: -20, width: 400, height: 70 });
    expect(drawnBoxes([]).bounds).toBeNull();
  });

  it.each([
    // [what, node bounds, transform, pane, the part of the graph the view box must hold]
    ['the view inside the nodes', { x: 0, y: 0, width: 4000, height: 3000 }, [-100, -100, 1] as const, [800, 600], { x: 0, y: 0, width: 4000, height: 3000 }],
    ['the view beyond the nodes', { x: 0, y: 0, width: 400, height: 300 }, [0, 0, 0.5] as const, [800, 600], { x: 0, y: 0, width: 1600, height: 1200 }],
    ['no nodes', null, [100, 50, 2] as const, [800, 600], { x: -50, y: -25, width: 400, height: 300 }],
  ])('frames the nodes and the view together: %s', (_what, bounds, transform, [w, h], held) => {
    const view = viewRect(transform, w!, h!);
    const { viewBox, mask } = miniMapFrame(bounds, view);
    const [x, y, width, height] = numbers(viewBox);
    expect(x).toBeLessThanOrEqual(held.x);
    expect(y).toBeLessThanOrEqual(held.y);
    expect(x! + width!).toBeGreaterThanOrEqual(held.x + held.width);
    expect(y! + height!).toBeGreaterThanOrEqual(held.y + held.height);
    // The unshaded hole is the view itself.
    expect(mask.split(' M')[1]).toBe(`${view.x},${view.y}h${view.width}v${view.height}h${-view.width}z`);
  });

  it('keeps the rounding of a box within the box', () => {
    expect(numbers(boxesPath([{ x: 0, y: 0, width: 4, height: 100 }], 5))).toEqual([2, 0, 0, 2, 2, 0, 0, 1, 2, 2, 96, 2, 2, 0, 0, 1, -2, 2, 0, 2, 2, 0, 0, 1, -2, -2, -96, 2, 2, 0, 0, 1, 2, -2]);
  });
});
