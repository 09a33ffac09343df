/**
 * Which part of a large graph the canvas holds: the nodes within an area around the view, the
 * nodes at either end of a link that crosses it, and the selected ones. The canvas draws what it
 * holds, so a pan or zoom within the area draws no new node, and what lies far from the view costs
 * nothing at each step of a gesture.
 */

import type { Edge } from '@xyflow/react';
import { NODE_HEIGHT_GUESS, NODE_WIDTH, type CanvasNode } from './canvasGraph';
import type { Rect } from './miniMapGeometry';

/** Above this many nodes the canvas holds only the part of the graph around the view. */
export const KEEP_ALL_UP_TO = 30;

/** The area around `view` reaching `share` of its width and height beyond it on each side. */
export function aroundView(view: Rect, share: number): Rect {
  return grown(view, view.width * share, view.height * share);
}

/** `rect` reaching `dx` further on the left and right and `dy` further above and below. */
export function grown(rect: Rect, dx: number, dy: number = dx): Rect {
  return { x: rect.x - dx, y: rect.y - dy, width: rect.width + 2 * dx, height: rect.height + 2 * dy };
}

export function contains(outer: Rect, inner: Rect): boolean {
  return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width && inner.y + inner.height <= outer.y + outer.height;
}

export function overlaps(a: Rect, b: Rect): boolean {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

/** A node's box on the graph: its measured size, or the size it is drawn at before it is measured. */
export function nodeRect(node: Pick<CanvasNode, 'position' | 'measured' | 'width' | 'height' | 'initialWidth' | 'initialHeight'>): Rect {
  return {
    x: node.position.x,
    y: node.position.y,
    width: node.measured?.width ?? node.width ?? node.initialWidth ?? NODE_WIDTH,
    height: node.measured?.height ?? node.height ?? node.initialHeight ?? NODE_HEIGHT_GUESS,
  };
}

/** The smallest rectangle holding both. */
export function union(a: Rect, b: Rect): Rect {
  const x = Math.min(a.x, b.x);
  const y = Math.min(a.y, b.y);
  return { x, y, width: Math.max(a.x + a.width, b.x + b.width) - x, height: Math.max(a.y + a.height, b.y + b.height) - y };
}

/**
 * The nodes and links the canvas holds for `area`: each node whose box meets it or that is
 * selected or dragged, each link whose ends' boxes together meet it (with both its ends), and each
 * link between held nodes. Node and link objects are passed on as they are, in their order.
 */
export function keptGraph(nodes: readonly CanvasNode[], edges: readonly Edge[], area: Rect): { nodes: CanvasNode[]; edges: Edge[] } {
  const rects = new Map<string, Rect>();
  for (const node of nodes) rects.set(node.id, nodeRect(node));
  const held = new Set<string>();
  for (const node of nodes) if (node.selected || node.dragging || overlaps(rects.get(node.id)!, area)) held.add(node.id);
  for (const edge of edges) {
    const source = rects.get(edge.source);
    const target = rects.get(edge.target);
    if (source && target && !(held.has(edge.source) && held.has(edge.target)) && overlaps(union(source, target), area)) {
      held.add(edge.source);
      held.add(edge.target);
    }
  }
  return {
    nodes: nodes.filter((node) => held.has(node.id)),
    edges: edges.filter((edge) => held.has(edge.source) && held.has(edge.target)),
  };
}

/** `next`, or `previous` when it holds the same objects in the same order, so that an unchanged part stays the same array. */
export function sameOrNext<T>(previous: T[] | null, next: T[]): T[] {
  return previous && previous.length === next.length && previous.every((item, i) => item === next[i]) ? previous : next;
}
