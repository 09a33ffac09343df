/** The canvas's nodes, edges, palette and view: read from storage once, and saved after every change. */

import type { Edge, Viewport } from '@xyflow/react';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { pruneEdgesForNodeList } from '../graphExecutor';
import {
  clearNodeEditorState,
  DEFAULT_NODE_EDITOR_VIEWPORT,
  FIRST_NODE_NUMBER,
  initialNodes,
  loadNodeEditorState,
  nextNodeNumber,
  saveNodeEditorState,
  type NodeEditorPersistedState,
  type StoredNode,
} from '../nodeEditorState';
import { toCanvasNodes, toStoredEdges, type CanvasNode } from '../canvas/canvasGraph';

const SAVE_DELAY_MS = 250;
/** The longest a due save waits for the page to be idle. */
const SAVE_IDLE_LIMIT_MS = 2000;

/**
 * Runs `run` once `delayMs` have passed and the page then has an idle moment (or `idleLimitMs`
 * later at most; at once where the browser offers no idle callbacks). Returns the cancel.
 */
function afterDelayWhenIdle(run: () => void, delayMs: number, idleLimitMs: number): () => void {
  let idle: number | null = null;
  const timer = window.setTimeout(() => {
    if (typeof window.requestIdleCallback === 'function') idle = window.requestIdleCallback(run, { timeout: idleLimitMs });
    else run();
  }, delayMs);
  return () => {
    window.clearTimeout(timer);
    if (idle !== null) window.cancelIdleCallback(idle);
  };
}

export function useCanvasState() {
  const stored = useMemo(() => loadNodeEditorState(), []);
  const startNodes = stored && stored.nodes.length > 0 ? stored.nodes : initialNodes();
  const [nodes, setNodes] = useState<CanvasNode[]>(() => toCanvasNodes(startNodes));
  const [edges, setEdges] = useState<Edge[]>(() => (stored && stored.nodes.length > 0 ? (stored.edges as Edge[]) : []));
  const [showPalette, setShowPalette] = useState(stored?.showPalette ?? true);
  const [viewport, setViewport] = useState<Viewport>(stored?.viewport ?? { ...DEFAULT_NODE_EDITOR_VIEWPORT });
  // The ids are read once, not at every drawing of the page.
  const [counter] = useState(() => ({ current: nextNodeNumber(startNodes) }));
  const skipSave = useRef(false);

  // Saved after a change, at most once per SAVE_DELAY_MS so that a burst of changes (nodes measured
  // as they come into view, a drag) writes the graph once, and then only once the page is idle:
  // writing a large graph takes tens of milliseconds, which would stall a first draw or a zoom
  // still under way. Whatever is pending is written when the page goes. A reset skips one save so
  // that the key stays removed until the next edit.
  const pending = useRef<NodeEditorPersistedState | null>(null);
  const cancelSave = useRef<(() => void) | null>(null);
  const flush = useCallback(() => {
    cancelSave.current?.();
    cancelSave.current = null;
    if (pending.current) saveNodeEditorState(pending.current);
    pending.current = null;
  }, []);
  useEffect(() => {
    if (skipSave.current) {
      skipSave.current = false;
      return;
    }
    pending.current = { nodes: nodes as unknown as StoredNode[], edges: toStoredEdges(edges), showPalette, viewport };
    if (cancelSave.current === null) cancelSave.current = afterDelayWhenIdle(flush, SAVE_DELAY_MS, SAVE_IDLE_LIMIT_MS);
  }, [nodes, edges, showPalette, viewport, flush]);
  useEffect(() => {
    window.addEventListener('pagehide', flush);
    return () => {
      window.removeEventListener('pagehide', flush);
      flush();
    };
  }, [flush]);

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
    pending.current = null;
    flush();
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
