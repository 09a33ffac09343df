/** The canvas's node and edge objects, and their conversion to and from the stored graph. */

import { Position, type Edge, type Node } from '@xyflow/react';
import { pruneDanglingEdges, type PipelineGraph } from '../graphExecutor';
import type { StoredEdge, StoredNode } from '../nodeEditorState';

export type CanvasNode = Node<StoredNode['data']>;

export const NODE_WIDTH = 220;
export const NODE_HEIGHT_GUESS = 180;
const HANDLE_SIZE = 6;

/**
 * A node's size and ports before the canvas has measured it, so that the canvas need not draw a
 * node outside the view just to measure it. Once measured, the node's real size and ports hold.
 */
export function placeholderLayout(node: CanvasNode): Pick<CanvasNode, 'initialWidth' | 'initialHeight' | 'handles'> {
  const width = node.measured?.width ?? NODE_WIDTH;
  const height = node.measured?.height ?? NODE_HEIGHT_GUESS;
  const y = height / 2 - HANDLE_SIZE / 2;
  const handles: NonNullable<CanvasNode['handles']> = [];
  if (node.type !== 'input') handles.push({ type: 'target', position: Position.Left, x: -HANDLE_SIZE / 2, y, width: HANDLE_SIZE, height: HANDLE_SIZE });
  if (node.type !== 'output') handles.push({ type: 'source', position: Position.Right, x: width - HANDLE_SIZE / 2, y, width: HANDLE_SIZE, height: HANDLE_SIZE });
  return { initialWidth: width, initialHeight: height, handles };
}

export const toCanvasNodes = (nodes: readonly StoredNode[]): CanvasNode[] => nodes.map((node) => ({ ...node, data: { ...node.data } }) as CanvasNode);

const SHOWN_HANDLERS = ['onConfigChange', 'onBrowse', 'onEdit', 'onPickOutput'];

/**
 * A node as stored: without the handlers and placeholder layout it has while shown. Data that
 * carries no handlers is kept as the same object, so that a node merely measured or moved keeps
 * its data.
 */
export function withoutShownParts(node: CanvasNode): CanvasNode {
  const { initialWidth: _w, initialHeight: _h, handles: _p, ...rest } = node;
  void _w;
  void _h;
  void _p;
  if (!SHOWN_HANDLERS.some((key) => key in node.data)) return rest as CanvasNode;
  const data = Object.fromEntries(Object.entries(node.data).filter(([key]) => !SHOWN_HANDLERS.includes(key)));
  return { ...rest, data } as CanvasNode;
}

export const toStoredEdges = (edges: readonly Edge[]): StoredEdge[] =>
  edges.map(({ id, source, target, sourceHandle, targetHandle }) => ({ id, source, target, sourceHandle, targetHandle }));

/** The pipeline graph the canvas shows, without edges whose ends are gone. */
export function graphOf(nodes: readonly CanvasNode[], edges: readonly Edge[]): PipelineGraph {
  return pruneDanglingEdges({
    nodes: nodes.map((node) => ({ id: node.id, type: node.type ?? '', config: (node.data?.config as Record<string, unknown>) ?? {}, position: node.position })),
    edges: edges.map((edge) => ({
      id: edge.id,
      source: edge.source,
      target: edge.target,
      sourceHandle: edge.sourceHandle ?? 'default',
      targetHandle: edge.targetHandle ?? 'default',
    })),
  });
}
