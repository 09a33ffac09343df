/** The "nodeeditor" tab: a processing pipeline drawn as a node graph and queued as one pipeline item. */

import '@xyflow/react/dist/style.css';
import './nodeEditor.css';
import { ActionIcon, Box, Button, CloseButton, Group, Paper, Stack, Text, Tooltip, useComputedColorScheme } from '@mantine/core';
import { IconDeviceFloppy, IconFolderOpen, IconTrash } from '@tabler/icons-react';
import {
  addEdge,
  applyEdgeChanges,
  applyNodeChanges,
  Background,
  BackgroundVariant,
  Controls,
  MiniMap,
  Position,
  ReactFlow,
  ReactFlowProvider,
  useReactFlow,
  type Connection,
  type Edge,
  type EdgeChange,
  type Node,
  type NodeChange,
  type Viewport as FlowViewport,
} from '@xyflow/react';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { generateThumbnail, readMediaInfo } from '../../bridge/processingCommands';
import {
  getStudioEditorStarter,
  getVideoEditorState,
  clearHandoff,
  setEditorOrigin,
  subscribeVideoEditor,
} from '../../domains/processing/taskForm/sources/editorHandoff';
import { insertQueueItem } from '../../domains/processing/queue/queueStore';
import { pluginInfosToNodePaletteItems } from '../../domains/processing/effects/pipelineEffectCatalog';
import { pluginManager, type PluginInfo } from '../../domains/processing/taskForm/sources/plugins';
import { pruneDanglingEdges, pruneEdgesForNodeList, type PipelineGraph } from '../../domains/pipeline/graphExecutor';
import { buildNodeEditorQueueItem, hasClipSet, nodeEditorInputVideo, nodeEditorQueueRefusal } from '../../domains/pipeline/nodeEditorQueueItem';
import {
  clearNodeEditorState,
  DEFAULT_NODE_EDITOR_VIEWPORT,
  initialNodes,
  loadNodeEditorState,
  nextNodeNumber,
  readPipelineFile,
  saveNodeEditorState,
  type StoredNode,
} from '../../domains/pipeline/nodeEditorState';
import { hydrateNodeEditorCustomNodes } from '../../domains/plugins/nodeEditorPluginHydration';
import { selectOutputDirectory, selectVideoFile } from '../../frontendCommandBridge';
import { navigateTo } from '../../stores/navigationStore';
import { BUILTIN_PALETTE, PALETTE_GROUPS, type PaletteEntry } from './nodeRegistry';
import { freeNodePosition, NEW_NODE_SIZE } from './nodePlacement';
import { PipelineNodeView } from './PipelineNodeView';

const EDGE_STYLE = { stroke: 'var(--mantine-primary-color-filled)', strokeWidth: 2 };
const FIT_WITH_PALETTE = { padding: 0.6, minZoom: 0.2, maxZoom: 0.85 };
const FIT_WITHOUT_PALETTE = { padding: 0.35, minZoom: 0.2, maxZoom: 0.85 };
const NODE_TYPES = Object.fromEntries(
  ['input', 'output', 'interpolation', 'upscaling', 'restoration', 'pass_resize', 'scene_detect', 'sharpening', 'line_darken', 'temporal_fix', 'color_fix', 'chroma_key', 'hdr_convert', 'custom', 'qtgmc', 'warp_sharpen', 'descale'].map(
    (type) => [type, PipelineNodeView],
  ),
);

type CanvasNode = Node<StoredNode['data']>;

const NODE_WIDTH = 220;
const NODE_HEIGHT_GUESS = 180;
const HANDLE_SIZE = 6;

/**
 * A node's size and ports before the canvas has measured it, so that the canvas need not draw a
 * node outside the view just to measure it. Once measured, the node's real size and ports hold.
 */
function placeholderLayout(node: CanvasNode): Pick<CanvasNode, 'initialWidth' | 'initialHeight' | 'handles'> {
  const width = node.measured?.width ?? NODE_WIDTH;
  const height = node.measured?.height ?? NODE_HEIGHT_GUESS;
  const y = height / 2 - HANDLE_SIZE / 2;
  const handles: NonNullable<CanvasNode['handles']> = [];
  if (node.type !== 'input') handles.push({ type: 'target', position: Position.Left, x: -HANDLE_SIZE / 2, y, width: HANDLE_SIZE, height: HANDLE_SIZE });
  if (node.type !== 'output') handles.push({ type: 'source', position: Position.Right, x: width - HANDLE_SIZE / 2, y, width: HANDLE_SIZE, height: HANDLE_SIZE });
  return { initialWidth: width, initialHeight: height, handles };
}

const styledEdge = (edge: Partial<Edge> & { id: string; source: string; target: string }): Edge => ({
  ...edge,
  animated: true,
  style: EDGE_STYLE,
});

const toCanvasNodes = (nodes: readonly StoredNode[]): CanvasNode[] => nodes.map((node) => ({ ...node, data: { ...node.data } }) as CanvasNode);

function graphOf(nodes: readonly CanvasNode[], edges: readonly Edge[]): PipelineGraph {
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

function NodeEditorCanvas() {
  const flow = useReactFlow();
  const stored = useMemo(() => loadNodeEditorState(), []);
  const startNodes = stored && stored.nodes.length > 0 ? stored.nodes : initialNodes();
  const [nodes, setNodes] = useState<CanvasNode[]>(() => toCanvasNodes(startNodes));
  const [edges, setEdges] = useState<Edge[]>(() => (stored && stored.nodes.length > 0 ? stored.edges.map((edge) => styledEdge(edge as Edge)) : []));
  const [showPalette, setShowPalette] = useState(stored?.showPalette ?? true);
  const [viewport, setViewport] = useState<FlowViewport>(stored?.viewport ?? { ...DEFAULT_NODE_EDITOR_VIEWPORT });
  const [plugins, setPlugins] = useState<readonly PluginInfo[]>(pluginManager.getPlugins());
  const [pluginsReady, setPluginsReady] = useState(false);
  const counter = useRef(nextNodeNumber(startNodes));
  const fileInput = useRef<HTMLInputElement | null>(null);
  const canvasRef = useRef<HTMLDivElement | null>(null);
  const colorScheme = useComputedColorScheme('dark');
  const skipSave = useRef(false);

  useEffect(() => {
    const stop = pluginManager.subscribe(() => setPlugins(pluginManager.getPlugins()));
    void pluginManager.init().then(() => {
      setPlugins(pluginManager.getPlugins());
      setPluginsReady(true);
    });
    return stop;
  }, []);

  // Custom nodes bind to the installed plug-ins once known, and again when that set changes.
  const pluginIds = plugins.map((plugin) => plugin.manifest.id).sort().join('|');
  useEffect(() => {
    if (!pluginsReady) return;
    setNodes((current) => hydrateNodeEditorCustomNodes(current as unknown as StoredNode[]) as unknown as CanvasNode[]);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [pluginsReady, pluginIds]);

  // Saved after every change; a reset skips one save so that the key stays removed until the next edit.
  useEffect(() => {
    if (skipSave.current) {
      skipSave.current = false;
      return;
    }
    saveNodeEditorState({ nodes: nodes as unknown as StoredNode[], edges: edges.map(({ id, source, target, sourceHandle, targetHandle }) => ({ id, source, target, sourceHandle, targetHandle })), showPalette, viewport });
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

  const setConfig = useCallback((id: string, config: Record<string, unknown>) => {
    setNodes((current) => current.map((node) => (node.id === id ? { ...node, data: { ...node.data, config } } : node)));
  }, []);

  // The studio editor's finished edit goes into every input node.
  useEffect(() => {
    const take = () => {
      const { handoff } = getVideoEditorState();
      if (!handoff.completed) return;
      setNodes((current) =>
        current.map((node) => {
          if (node.type !== 'input') return node;
          const config: Record<string, unknown> = { ...(node.data.config as Record<string, unknown>) };
          delete config.editedSegments;
          delete config.editedClips;
          if (Array.isArray(handoff.segments) && handoff.segments.length > 0) config.editedSegments = handoff.segments;
          if (hasClipSet(handoff.clips)) config.editedClips = handoff.clips;
          return { ...node, data: { ...node.data, config } };
        }),
      );
      clearHandoff();
    };
    take();
    return subscribeVideoEditor(take);
  }, []);

  const browse = useCallback(async (id: string, config: Record<string, unknown>) => {
    const path = await selectVideoFile();
    if (!path) return;
    const next: Record<string, unknown> = { ...config, filePath: path };
    delete next.editedSegments;
    delete next.editedClips;
    setConfig(id, next);
  }, [setConfig]);

  const pickOutput = useCallback(async (id: string, config: Record<string, unknown>) => {
    const path = await selectOutputDirectory();
    if (path) setConfig(id, { ...config, outputPath: path });
  }, [setConfig]);

  const edit = useCallback(async (config: Record<string, unknown>) => {
    const path = typeof config.filePath === 'string' ? config.filePath : '';
    if (!path) return;
    const info = await readMediaInfo<{ raw?: { duration_seconds?: number; fps?: number }; resolution?: string } | null>(path).catch(() => null);
    const duration = info?.raw?.duration_seconds ?? 0;
    if (!info || !duration) return;
    const starter = getStudioEditorStarter();
    const session = {
      videoPath: path,
      duration,
      ...(typeof info.raw?.fps === 'number' ? { fps: info.raw.fps } : {}),
      ...(info.resolution ? { resolution: info.resolution } : {}),
    };
    const segments = Array.isArray(config.editedSegments) ? config.editedSegments : [];
    const clips = hasClipSet(config.editedClips) ? config.editedClips : undefined;
    let restored = false;
    if (segments.length > 0) {
      try {
        restored = starter.initializeFromPersistedEdits({
          ...session,
          segments,
          ...(clips ? { clipSet: { firstClip: clips.original, addedClips: clips.additional ?? [] } } : {}),
        });
      } catch {
        restored = false;
      }
    }
    if (!restored) starter.initializeNewEditor(session);
    setEditorOrigin('nodeeditor');
    navigateTo('videoeditor');
  }, []);

  // Handlers are attached while shown and never stored. A node whose stored object is unchanged
  // keeps its shown object, so the canvas draws again only the nodes that changed.
  const shownCache = useRef(new WeakMap<CanvasNode, CanvasNode>());
  const measuredHere = useRef(new Set<string>());
  const shownNodes = useMemo(() => {
    const cache = new WeakMap<CanvasNode, CanvasNode>();
    const shown = nodes.map((node) => {
      const kept = shownCache.current.get(node);
      if (kept) {
        cache.set(node, kept);
        return kept;
      }
      const config = (node.data.config as Record<string, unknown>) ?? {};
      const made = {
        ...node,
        ...(measuredHere.current.has(node.id) ? {} : placeholderLayout(node)),
        data: {
          ...node.data,
          onConfigChange: (next: Record<string, unknown>) => setConfig(node.id, next),
          onBrowse: () => void browse(node.id, config),
          onEdit: () => void edit(config),
          onPickOutput: () => void pickOutput(node.id, config),
        },
      };
      cache.set(node, made);
      return made;
    });
    shownCache.current = cache;
    return shown;
  }, [nodes, setConfig, browse, edit, pickOutput]);

  const onNodesChange = useCallback((changes: NodeChange[]) => {
    for (const change of changes) if (change.type === 'dimensions' && change.dimensions) measuredHere.current.add(change.id);
    setNodes((current) =>
      // Only the nodes a change touched are new objects; their shown handlers are dropped.
      applyNodeChanges(changes as NodeChange<CanvasNode>[], current).map((node, index): CanvasNode => {
        if (node === current[index]) return node;
        const { onConfigChange: _a, onBrowse: _b, onEdit: _c, onPickOutput: _d, ...data } = node.data as Record<string, unknown>;
        void _a;
        void _b;
        void _c;
        void _d;
        const { initialWidth: _w, initialHeight: _h, handles: _p, ...rest } = node;
        void _w;
        void _h;
        void _p;
        return { ...rest, data } as CanvasNode;
      }),
    );
  }, []);
  const onEdgesChange = useCallback((changes: EdgeChange[]) => setEdges((current) => applyEdgeChanges(changes, current)), []);
  const onConnect = useCallback((connection: Connection) => setEdges((current) => addEdge(styledEdge({ ...connection, id: `e-${connection.source}-${connection.target}-${Date.now()}` }), current)), []);

  const addNode = (entry: PaletteEntry) => {
    const number = counter.current;
    counter.current += 1;
    let config: Record<string, unknown> = {};
    if (entry.type === 'pass_resize') config = { passResizeLongestEdge: 1080, container: '.mp4' };
    let data: StoredNode['data'] = { config };
    if (entry.type === 'custom' && entry.pluginId) {
      const plugin = plugins.find((info) => info.manifest.id === entry.pluginId);
      data = {
        config: { pluginId: entry.pluginId, pluginName: plugin?.manifest.name ?? entry.label, pluginKind: plugin?.manifest.kind ?? 'effect', engine: 'custom', model: entry.pluginId },
        ...(plugin ? { manifest: plugin.manifest, pluginHydration: 'ok' as const } : {}),
      };
    }
    const canvas = canvasRef.current?.getBoundingClientRect();
    const centre = canvas ? flow.screenToFlowPosition({ x: canvas.left + canvas.width / 2, y: canvas.top + canvas.height / 2 }) : { x: 300, y: 200 };
    setNodes((current) => [
      ...current,
      { id: `${entry.type}-${number}`, type: entry.type, position: freeNodePosition(current, { x: centre.x - NEW_NODE_SIZE.width / 2, y: centre.y - NEW_NODE_SIZE.height / 2 }), data } as CanvasNode,
    ]);
  };

  const selectedCount = nodes.filter((node) => node.selected).length + edges.filter((edge) => edge.selected).length;
  const deleteSelected = () => {
    const gone = new Set(nodes.filter((node) => node.selected).map((node) => node.id));
    setNodes((current) => current.filter((node) => !gone.has(node.id)));
    setEdges((current) => current.filter((edge) => !edge.selected && !gone.has(edge.source) && !gone.has(edge.target)));
  };

  const addToQueue = async () => {
    const graph = graphOf(nodes, edges);
    const refusal = nodeEditorQueueRefusal(graph);
    if (refusal) {
      window.alert(refusal);
      return;
    }
    let thumbnail = '';
    try {
      thumbnail = (await generateThumbnail(nodeEditorInputVideo(graph))) ?? '';
    } catch (error) {
      console.error('[NodeEditor] Thumbnail failed:', error);
    }
    const item = buildNodeEditorQueueItem(graph, thumbnail);
    insertQueueItem(item, { mode: 'node_editor' });
    navigateTo('queue');
  };

  const fitLater = (options: typeof FIT_WITH_PALETTE) =>
    requestAnimationFrame(() =>
      requestAnimationFrame(() => {
        void flow.fitView(options).then(() => setViewport(flow.getViewport()));
      }),
    );

  const reset = async () => {
    // Inside the desktop shell the confirmation is a native dialog answered asynchronously.
    const confirmed: unknown = await Promise.resolve(window.confirm('Reset node editor canvas and remove saved state?'));
    if (confirmed !== true) return;
    skipSave.current = true;
    setNodes(toCanvasNodes(initialNodes()));
    setEdges([]);
    setShowPalette(true);
    setViewport({ ...DEFAULT_NODE_EDITOR_VIEWPORT });
    counter.current = 10;
    clearNodeEditorState();
    fitLater(FIT_WITH_PALETTE);
  };

  const save = () => {
    const text = JSON.stringify(graphOf(nodes, edges), null, 2);
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([text], { type: 'application/json' }));
    link.download = `tavro-pipeline-${Date.now()}.json`;
    link.click();
    setTimeout(() => URL.revokeObjectURL(link.href), 1000);
  };

  const load = async (file: File) => {
    try {
      await pluginManager.init();
      const graph = readPipelineFile(await file.text());
      const loaded = hydrateNodeEditorCustomNodes(
        graph.nodes.map((node) => ({ id: node.id, type: node.type, position: node.position, data: { config: node.config } })),
      ) as StoredNode[];
      counter.current = nextNodeNumber(loaded);
      setNodes(toCanvasNodes(loaded));
      setEdges(pruneEdgesForNodeList(loaded, graph.edges).map((edge) => styledEdge(edge)));
      setViewport({ ...DEFAULT_NODE_EDITOR_VIEWPORT });
      void flow.setViewport({ ...DEFAULT_NODE_EDITOR_VIEWPORT });
    } catch {
      window.alert('Invalid pipeline file.');
    }
  };

  const palette = [...BUILTIN_PALETTE, ...pluginInfosToNodePaletteItems(plugins)];

  return (
    <Box ref={canvasRef} className="tavro-node-canvas" style={{ position: 'relative', height: '100%' }} data-testid="page-nodeeditor">
      <ReactFlow
        colorMode={colorScheme}
        nodes={shownNodes}
        edges={edges}
        nodeTypes={NODE_TYPES}
        onNodesChange={onNodesChange}
        onEdgesChange={onEdgesChange}
        onConnect={onConnect}
        defaultViewport={viewport}
        onMoveEnd={(_event, next) => setViewport(next)}
        onInit={(instance) => {
          if (!stored) void instance.fitView(showPalette ? FIT_WITH_PALETTE : FIT_WITHOUT_PALETTE);
        }}
        deleteKeyCode="Delete"
        onlyRenderVisibleElements
        proOptions={{ hideAttribution: true }}
      >
        <Background variant={BackgroundVariant.Dots} gap={20} />
        <Controls />
        <MiniMap />
      </ReactFlow>
      <Paper withBorder p={6} style={{ position: 'absolute', left: 12, top: 12, zIndex: 5 }}>
        <Group gap={6}>
          <Button size="xs" variant="default" onClick={() => setShowPalette((value) => !value)}>
            {showPalette ? 'Hide Palette' : 'Add Node'}
          </Button>
          <Button size="xs" onClick={() => void addToQueue()}>
            Add to Queue
          </Button>
          <Button size="xs" variant="default" onClick={() => void reset()}>
            Reset
          </Button>
          <Tooltip label={`Delete Selected (${selectedCount})`}>
            <ActionIcon variant="subtle" aria-label={`Delete Selected (${selectedCount})`} onClick={deleteSelected}>
              <IconTrash size={16} />
            </ActionIcon>
          </Tooltip>
          <Tooltip label="Save Pipeline">
            <ActionIcon variant="subtle" aria-label="Save Pipeline" onClick={save}>
              <IconDeviceFloppy size={16} />
            </ActionIcon>
          </Tooltip>
          <Tooltip label="Load Pipeline">
            <ActionIcon variant="subtle" aria-label="Load Pipeline" onClick={() => fileInput.current?.click()}>
              <IconFolderOpen size={16} />
            </ActionIcon>
          </Tooltip>
          <Text size="xs" c="dimmed" data-testid="node-counter">
            {nodes.length} nodes · {edges.length} links
          </Text>
        </Group>
        <input
          ref={fileInput}
          type="file"
          accept=".json"
          hidden
          data-testid="load-pipeline-input"
          onChange={(event) => {
            const file = event.currentTarget.files?.[0];
            event.currentTarget.value = '';
            if (file) void load(file);
          }}
        />
      </Paper>
      {showPalette && (
        <Paper withBorder p="xs" w={220} style={{ position: 'absolute', right: 12, top: 12, zIndex: 5, maxHeight: 'calc(100% - 24px)', overflowY: 'auto' }} data-testid="node-palette">
          <Group justify="space-between" mb={4}>
            <Text fw={700} size="sm">
              Node Palette
            </Text>
            <CloseButton size="sm" aria-label="Close palette" onClick={() => setShowPalette(false)} />
          </Group>
          <Text size="xs" c="dimmed" mb={6}>
            Click a node to add it to canvas
          </Text>
          {PALETTE_GROUPS.filter((group) => palette.some((entry) => entry.category === group.category)).map((group) => (
            <Stack key={group.category} gap={2} mb={6}>
              <Text size="xs" fw={600}>
                {group.title}
              </Text>
              {palette
                .filter((entry) => entry.category === group.category)
                .map((entry) => (
                  <Button key={`${entry.type}-${entry.pluginId ?? ''}`} size="compact-xs" variant="light" justify="start" style={{ borderLeft: `3px solid ${entry.color}` }} onClick={() => addNode(entry)}>
                    {entry.label}
                  </Button>
                ))}
            </Stack>
          ))}
        </Paper>
      )}
    </Box>
  );
}

export default function NodeEditorPage() {
  return (
    <ReactFlowProvider>
      <NodeEditorCanvas />
    </ReactFlowProvider>
  );
}
