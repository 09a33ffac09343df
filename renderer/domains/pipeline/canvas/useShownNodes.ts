/**
 * The nodes as the canvas shows them: each with the handlers of its settings attached, and an
 * unmeasured node with a placeholder size. Handlers are attached while shown and never stored.
 */

import { applyNodeChanges, type NodeChange } from '@xyflow/react';
import { useCallback, useMemo, useRef, type Dispatch, type SetStateAction } from 'react';
import { selectOutputDirectory, selectVideoFile } from '../../../frontendCommandBridge';
import { openInStudioEditor } from '../actions/openInStudioEditor';
import type { NodeViewData } from '../nodes/nodeViewData';
import { placeholderLayout, withoutShownParts, type CanvasNode } from './canvasGraph';

export function useShownNodes(nodes: CanvasNode[], setNodes: Dispatch<SetStateAction<CanvasNode[]>>) {
  const setConfig = useCallback(
    (id: string, config: Record<string, unknown>) => {
      setNodes((current) => current.map((node) => (node.id === id ? { ...node, data: { ...node.data, config } } : node)));
    },
    [setNodes],
  );

  const browse = useCallback(
    async (id: string, config: Record<string, unknown>) => {
      const path = await selectVideoFile();
      if (!path) return;
      const next: Record<string, unknown> = { ...config, filePath: path };
      delete next.editedSegments;
      delete next.editedClips;
      setConfig(id, next);
    },
    [setConfig],
  );

  const pickOutput = useCallback(
    async (id: string, config: Record<string, unknown>) => {
      const path = await selectOutputDirectory();
      if (path) setConfig(id, { ...config, outputPath: path });
    },
    [setConfig],
  );

  // A node whose stored object is unchanged keeps its shown object, and one whose data is unchanged
  // (measured, moved, selected) keeps its shown data, so the canvas draws again only what changed.
  const shownCache = useRef(new WeakMap<CanvasNode, CanvasNode>());
  const shownData = useRef(new WeakMap<CanvasNode['data'], NodeViewData>());
  const measuredHere = useRef(new Set<string>());
  const shownNodes = useMemo(() => {
    const cache = new WeakMap<CanvasNode, CanvasNode>();
    const dataCache = new WeakMap<CanvasNode['data'], NodeViewData>();
    const shown = nodes.map((node) => {
      const kept = shownCache.current.get(node);
      if (kept) {
        cache.set(node, kept);
        dataCache.set(node.data, kept.data as NodeViewData);
        return kept;
      }
      const config = (node.data.config as Record<string, unknown>) ?? {};
      const data: NodeViewData = shownData.current.get(node.data) ?? {
        ...node.data,
        onConfigChange: (next: Record<string, unknown>) => setConfig(node.id, next),
        onBrowse: () => void browse(node.id, config),
        onEdit: () => void openInStudioEditor(config),
        onPickOutput: () => void pickOutput(node.id, config),
      };
      const made = { ...node, ...(measuredHere.current.has(node.id) ? {} : placeholderLayout(node)), data };
      cache.set(node, made);
      dataCache.set(node.data, data);
      return made;
    });
    shownCache.current = cache;
    shownData.current = dataCache;
    return shown;
  }, [nodes, setConfig, browse, pickOutput]);

  const onNodesChange = useCallback(
    (changes: NodeChange[]) => {
      for (const change of changes) if (change.type === 'dimensions' && change.dimensions) measuredHere.current.add(change.id);
      setNodes((current) =>
        // Only the nodes a change touched are new objects; their shown handlers are dropped.
        applyNodeChanges(changes as NodeChange<CanvasNode>[], current).map((node, index): CanvasNode => (node === current[index] ? node : withoutShownParts(node))),
      );
    },
    [setNodes],
  );

  return { shownNodes, onNodesChange };
}
