import type { Edge } from '@xyflow/react';
import { describe, expect, it } from 'vitest';
import type { CanvasNode } from './canvasGraph';
import { joinGradually, viewReaches } from './joiningNodes';

const node = (id: string, x: number, y: number): CanvasNode => ({ id, type: 'upscaling', position: { x, y }, data: { config: {} } });
const edge = (source: string, target: string): Edge => ({ id: `${source}>${target}`, source, target });
const ids = (items: { id: string }[]) => items.map((item) => item.id);

// A view of 1000 x 600 at the graph's origin; the area around it holds nodes on every side.
const VIEW = { x: 0, y: 0, width: 1000, height: 600 };
const IN_VIEW = node('in', 100, 100);
const NEAR = node('near', 1100, 100);
const FAR = node('far', 1700, 900);
const NEARER = node('nearer', -300, 250);
const AREA = { nodes: [FAR, IN_VIEW, NEAR, NEARER], edges: [edge('near', 'far')] };

describe('nodes joining the canvas while the view moves', () => {
  it.each([
    // [what, held before, limit, nodes held after, links held after, nodes left waiting]
    ['at rest all join at once', [], Number.POSITIVE_INFINITY, ['far', 'in', 'near', 'nearer'], ['near>far'], []],
    ['the view reaches one: it joins, the others wait', [], 0, ['in'], [], ['far', 'near', 'nearer']],
    ['a few join, nearest to the view first', [], 2, ['in', 'near', 'nearer'], [], ['far']],
    ['those held stay held, the next nearest joins', ['in', 'nearer'], 1, ['in', 'near', 'nearer'], [], ['far']],
    ['one joins: the nearest', [], 1, ['in', 'nearer'], [], ['far', 'near']],
  ])('%s', (_what, held, limit, nodesHeld, edgesHeld, waiting) => {
    const joined = joinGradually(AREA, new Set(held as string[]), VIEW, limit as number);
    expect(ids(joined.nodes)).toEqual(nodesHeld);
    expect(ids(joined.edges)).toEqual(edgesHeld);
    expect(ids(joined.waiting)).toEqual(waiting);
  });

  it('a link the view crosses brings both its ends at once, and one from a node in view its other end', () => {
    const left = node('left', -3000, 300);
    const right = node('right', 3000, 300);
    const joined = joinGradually({ nodes: [left, right, IN_VIEW, NEAR, FAR], edges: [edge('left', 'right'), edge('in', 'near')] }, new Set(), VIEW, 0);
    expect(ids(joined.nodes)).toEqual(['left', 'right', 'in', 'near']);
    expect(ids(joined.edges)).toEqual(['left>right', 'in>near']);
    expect(ids(joined.waiting)).toEqual(['far']);
  });

  it('hands the area on as the same arrays once every node has joined', () => {
    const joined = joinGradually(AREA, new Set(['in', 'near']), VIEW, 2);
    expect(joined.nodes).toBe(AREA.nodes);
    expect(joined.edges).toBe(AREA.edges);
  });

  it('tells when the view reaches a waiting node', () => {
    expect(viewReaches([NEAR, FAR], VIEW)).toBe(false);
    expect(viewReaches([NEAR, FAR], { ...VIEW, x: 200 })).toBe(true);
  });
});
