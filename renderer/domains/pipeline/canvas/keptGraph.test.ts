import type { Edge } from '@xyflow/react';
import { describe, expect, it } from 'vitest';
import type { CanvasNode } from './canvasGraph';
import { aroundView, contains, keptGraph, sameOrNext } from './keptGraph';

const node = (id: string, x: number, y: number, extra: Partial<CanvasNode> = {}): CanvasNode => ({ id, type: 'upscaling', position: { x, y }, data: { config: {} }, ...extra });
const edge = (source: string, target: string): Edge => ({ id: `${source}>${target}`, source, target });
const ids = (items: { id: string }[]) => items.map((item) => item.id);

// A view of 1000 x 600 at the graph's origin.
const VIEW = { x: 0, y: 0, width: 1000, height: 600 };

describe('the part of a large graph the canvas holds', () => {
  it.each([
    // [what, nodes, edges, nodes held, edges held]
    ['a node in view, one across its edge, none beyond', [node('in', 100, 100), node('edge', 950, 550), node('out', 1300, 100)], [], ['in', 'edge'], []],
    ['an unmeasured node by its guessed size, a measured one by its own', [node('guess', -200, 0), node('small', -200, 300, { measured: { width: 150, height: 50 } })], [], ['guess'], []],
    ['a selected or dragged node far away', [node('far', 5000, 0, { selected: true }), node('dragged', 0, 5000, { dragging: true })], [], ['far', 'dragged'], []],
    [
      'a link crossing the view brings both its ends, far as they are',
      [node('left', -3000, 300), node('right', 3000, 300), node('above', 400, -3000), node('alone', 3000, -3000)],
      [edge('left', 'right'), edge('above', 'alone')],
      ['left', 'right'],
      ['left>right'],
    ],
    [
      'links between held nodes only',
      [node('a', 0, 0), node('b', 500, 0), node('c', 4000, 4000)],
      [edge('a', 'b'), edge('b', 'c'), edge('a', 'gone')],
      ['a', 'b', 'c'],
      ['a>b', 'b>c'],
    ],
  ])('%s', (_what, nodes, edges, nodesHeld, edgesHeld) => {
    const kept = keptGraph(nodes as CanvasNode[], edges as Edge[], VIEW);
    expect(ids(kept.nodes)).toEqual(nodesHeld);
    expect(ids(kept.edges)).toEqual(edgesHeld);
  });

  it('reaches beyond the view by its share on each side, and a zoom out to half size stays within', () => {
    const area = aroundView(VIEW, 0.5);
    expect(area).toEqual({ x: -500, y: -300, width: 2000, height: 1200 });
    // Half the zoom about the view's centre: the view is twice as large.
    expect(contains(area, { x: -500, y: -300, width: 2000, height: 1200 })).toBe(true);
    expect(contains(area, { x: -501, y: -300, width: 2000, height: 1200 })).toBe(false);
  });

  it('keeps the same array while it holds the same objects', () => {
    const a = node('a', 0, 0);
    const before = [a];
    expect(sameOrNext(before, [a])).toBe(before);
    const moved = [{ ...a }];
    expect(sameOrNext(before, moved)).toBe(moved);
    expect(sameOrNext(null, moved)).toBe(moved);
  });
});
