/**
 * How the nodes of a large graph join the canvas while the view moves. The canvas holds the part of
 * the graph around the view (see keptGraph); each node that joins it is mounted and measured, and
 * many joining at one step of a gesture would cost that step its frame. So the nodes the view
 * reaches join at once, and the others the area takes in join a few at a time, nearest to the view
 * first, at the page's idle moments.
 */

import type { Edge } from '@xyflow/react';
import type { CanvasNode } from './canvasGraph';
import { keptGraph, nodeRect, overlaps } from './keptGraph';
import type { Rect } from './miniMapGeometry';

export interface JoinedGraph {
  nodes: CanvasNode[];
  edges: Edge[];
  /** The nodes of the area that have yet to join. */
  waiting: CanvasNode[];
}

const centreDistance = (rect: Rect, view: Rect) =>
  Math.hypot(rect.x + rect.width / 2 - (view.x + view.width / 2), rect.y + rect.height / 2 - (view.y + view.height / 2));

/**
 * The part of `area` (the nodes and links keptGraph holds for the kept area) that the canvas holds
 * next: the nodes it holds already (`held`, by id), the nodes and link ends the view reaches, and up
 * to `limit` of the others, nearest to the view first. Node and link objects keep their order.
 */
export function joinGradually(area: { nodes: CanvasNode[]; edges: Edge[] }, held: ReadonlySet<string>, view: Rect | null, limit: number): JoinedGraph {
  const joined = new Set<string>();
  for (const node of area.nodes) if (held.has(node.id)) joined.add(node.id);
  if (view) for (const node of keptGraph(area.nodes, area.edges, view).nodes) joined.add(node.id);
  let waiting = area.nodes.filter((node) => !joined.has(node.id));
  if (limit > 0 && waiting.length > 0) {
    const nearest = view ? [...waiting].sort((a, b) => centreDistance(nodeRect(a), view) - centreDistance(nodeRect(b), view)) : waiting;
    for (const node of nearest.slice(0, limit)) joined.add(node.id);
    waiting = waiting.filter((node) => !joined.has(node.id));
  }
  return {
    nodes: waiting.length === 0 ? area.nodes : area.nodes.filter((node) => joined.has(node.id)),
    edges: waiting.length === 0 ? area.edges : area.edges.filter((edge) => joined.has(edge.source) && joined.has(edge.target)),
    waiting,
  };
}

/** Whether the view reaches any of the nodes waiting to join. */
export function viewReaches(waiting: readonly CanvasNode[], view: Rect): boolean {
  return waiting.some((node) => overlaps(nodeRect(node), view));
}
