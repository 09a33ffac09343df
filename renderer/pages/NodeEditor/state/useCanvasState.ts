/** The canvas's nodes, edges, palette and view: read from storage once, and saved after every change. */

import type { Edge, Viewport } from '@xyflow/react';
import { useEffect, useMemo, useRef, useState } from 'react';
import { pruneEdgesForNodeList } from '../../../domains/pipeline/graphExecutor';
import {
  clearNodeEditorState,
  DEFAULT_NODE_EDITOR_VIEWPORT,
  FIRST_NODE_NUMBER,
  initialNodes,
  loadNodeEditorState,
  nextNodeNumber,
  saveNodeEditorState,
  type StoredNode,
} from '../../../domains/pipeline/nodeEditorState';
import { styledEdge, toCanvasNodes, toStoredEdges, type CanvasNode } from '../canvas/canvasGraph';

export function useCanvasState() {
  const stored = useMemo(() => loadNodeEditorState(), []);
  const startNodes = stored && stored.nodes.length > 0 ? stored.nodes : initialNodes();
  const [nodes, setNodes] = useState<CanvasNode[]>(() => toCanvasNodes(startNodes));
  const [edges, setEdges] = useState<Edge[]>(() => (stored && stored.nodes.length > 0 ? stored.edges.map((edge) => styledEdge(edge as Edge)) : []));
  const [showPalette, setShowPalette] = useState(stored?.showPalette ?? true);
  const [viewport, setViewport] = useState<Viewport>(stored?.viewport ?? { ...DEFAULT_NODE_EDITOR_VIEWPORT });
  const counter = useRef(nextNodeNumber(startNodes));
  const skipSave = useRef(false);

  // Saved after every change; a reset skips one save so that the key stays removed until the next edit.
  useEffect(() => {
    if (skipSave.current) {
      skipSave.current = false;
      return;
    }
    saveNodeEditorState({ nodes: nodes as unknown as StoredNode[], edges: toStoredEdges(edges), showPalette, viewport });
  }, [nodes, edges, showPalette, viewport]);

  // Edges whose ends are gone leave with them.
  const nodeIds = nodes.map((node) => node.id).join('|');
  useEffect(() => {
    setEdges((current) => {
      const pruned = pruneEdgesForNodeList(nodes, current);
      return pruned.length === current.length ? current : pruned;
    });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [nodeIds]);

  /** The next number for a new node's id. */
  const takeNodeNumber = () => {
    const number = counter.current;
    counter.current += 1;
    return number;
  };

  /** Back to the two starting nodes, with the stored state removed. */
  const reset = () => {
    skipSave.current = true;
    setNodes(toCanvasNodes(initialNodes()));
    setEdges([]);
    setShowPalette(true);
    setViewport({ ...DEFAULT_NODE_EDITOR_VIEWPORT });
    counter.current = FIRST_NODE_NUMBER;
    clearNodeEditorState();
  };

  /** A loaded graph in place of the canvas's, shown at the default view. */
  const replaceGraph = (loaded: StoredNode[], loadedEdges: Edge[]) => {
    counter.current = nextNodeNumber(loaded);
    setNodes(toCanvasNodes(loaded));
    setEdges(loadedEdges);
    setViewport({ ...DEFAULT_NODE_EDITOR_VIEWPORT });
  };

  return { stored, nodes, setNodes, edges, setEdges, showPalette, setShowPalette, viewport, setViewport, takeNodeNumber, reset, replaceGraph };
}
