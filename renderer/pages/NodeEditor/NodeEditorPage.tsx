/** The "nodeeditor" tab: a processing pipeline drawn as a node graph and queued as one pipeline item. */

import { Box, Button, Group, Modal, Text } from '@mantine/core';
import { addEdge, applyEdgeChanges, ReactFlowProvider, useReactFlow, type Connection, type EdgeChange } from '@xyflow/react';
import { useCallback, useRef, useState } from 'react';
import { DEFAULT_NODE_EDITOR_VIEWPORT } from '../../domains/pipeline/nodeEditorState';
import { newNode } from '../../domains/pipeline/actions/newNode';
import { downloadPipelineFile, openPipelineFile } from '../../domains/pipeline/actions/pipelineFile';
import { queueGraph } from '../../domains/pipeline/actions/queueGraph';
import { graphOf } from '../../domains/pipeline/canvas/canvasGraph';
import { FlowCanvas } from '../../domains/pipeline/canvas/FlowCanvas';
import { useShownNodes } from '../../domains/pipeline/canvas/useShownNodes';
import { freeNodePosition, NEW_NODE_SIZE } from '../../domains/pipeline/nodePlacement';
import type { PaletteEntry } from '../../domains/pipeline/nodeRegistry';
import { NodeEditorToolbar } from '../../domains/pipeline/panels/NodeEditorToolbar';
import { NodePalette } from '../../domains/pipeline/panels/NodePalette';
import { useCanvasState } from '../../domains/pipeline/state/useCanvasState';
import { useInstalledPlugins } from '../../domains/pipeline/state/useInstalledPlugins';
import { useStudioHandoff } from '../../domains/pipeline/state/useStudioHandoff';

const FIT_WITH_PALETTE = { padding: 0.6, minZoom: 0.2, maxZoom: 0.85 };
const FIT_WITHOUT_PALETTE = { padding: 0.35, minZoom: 0.2, maxZoom: 0.85 };

function NodeEditorCanvas() {
  const flow = useReactFlow();
  const canvas = useCanvasState();
  const { stored, nodes, setNodes, edges, setEdges, showPalette, setShowPalette, viewport, setViewport } = canvas;
  const plugins = useInstalledPlugins(setNodes);
  useStudioHandoff(setNodes);
  const { shownNodes, onNodesChange } = useShownNodes(nodes, setNodes);
  const canvasRef = useRef<HTMLDivElement | null>(null);

  const onEdgesChange = useCallback((changes: EdgeChange[]) => setEdges((current) => applyEdgeChanges(changes, current)), [setEdges]);
  const onConnect = useCallback(
    (connection: Connection) => setEdges((current) => addEdge({ ...connection, id: `e-${connection.source}-${connection.target}-${Date.now()}` }, current)),
    [setEdges],
  );

  // A new node goes on free space nearest the middle of the view.
  const addNode = (entry: PaletteEntry) => {
    const number = canvas.takeNodeNumber();
    const box = canvasRef.current?.getBoundingClientRect();
    const centre = box ? flow.screenToFlowPosition({ x: box.left + box.width / 2, y: box.top + box.height / 2 }) : { x: 300, y: 200 };
    setNodes((current) => [
      ...current,
      newNode(entry, number, freeNodePosition(current, { x: centre.x - NEW_NODE_SIZE.width / 2, y: centre.y - NEW_NODE_SIZE.height / 2 }), plugins),
    ]);
  };

  const selectedCount = nodes.filter((node) => node.selected).length + edges.filter((edge) => edge.selected).length;
  const deleteSelected = () => {
    const gone = new Set(nodes.filter((node) => node.selected).map((node) => node.id));
    setNodes((current) => current.filter((node) => !gone.has(node.id)));
    setEdges((current) => current.filter((edge) => !edge.selected && !gone.has(edge.source) && !gone.has(edge.target)));
  };

  const fitLater = (options: typeof FIT_WITH_PALETTE) =>
    requestAnimationFrame(() =>
      requestAnimationFrame(() => {
        void flow.fitView(options).then(() => setViewport(flow.getViewport()));
      }),
    );

  // Reset cannot be undone: it is asked in the page first, where the user sees the question.
  const [confirmReset, setConfirmReset] = useState(false);
  const reset = () => {
    setConfirmReset(false);
    canvas.reset();
    fitLater(FIT_WITH_PALETTE);
  };

  const load = async (file: File) => {
    try {
      const loaded = await openPipelineFile(file);
      canvas.replaceGraph(loaded.nodes, loaded.edges);
      void flow.setViewport({ ...DEFAULT_NODE_EDITOR_VIEWPORT });
    } catch {
      window.alert('Invalid pipeline file.');
    }
  };

  return (
    <Box ref={canvasRef} className="tavro-node-canvas" style={{ position: 'relative', height: '100%' }} data-testid="page-nodeeditor">
      <FlowCanvas
        nodes={shownNodes}
        edges={edges}
        defaultViewport={viewport}
        onNodesChange={onNodesChange}
        onEdgesChange={onEdgesChange}
        onConnect={onConnect}
        onMoveEnd={setViewport}
        onInit={(instance) => {
          if (!stored) void instance.fitView(showPalette ? FIT_WITH_PALETTE : FIT_WITHOUT_PALETTE);
        }}
      />
      <NodeEditorToolbar
        showPalette={showPalette}
        nodeCount={nodes.length}
        edgeCount={edges.length}
        selectedCount={selectedCount}
        onTogglePalette={() => setShowPalette((value) => !value)}
        onQueue={() => void queueGraph(graphOf(nodes, edges))}
        onReset={() => setConfirmReset(true)}
        onDeleteSelected={deleteSelected}
        onSave={() => downloadPipelineFile(graphOf(nodes, edges))}
        onLoad={(file) => void load(file)}
      />
      {showPalette && <NodePalette plugins={plugins} onAdd={addNode} onClose={() => setShowPalette(false)} />}
      <Modal opened={confirmReset} onClose={() => setConfirmReset(false)} title="Reset canvas" centered>
        <Text size="sm">Reset node editor canvas and remove saved state?</Text>
        <Text size="xs" c="dimmed" mt="xs">
          Every node and link on the canvas goes; this cannot be undone. Save the pipeline first to keep it.
        </Text>
        <Group justify="flex-end" mt="md">
          <Button variant="default" onClick={() => setConfirmReset(false)}>
            Cancel
          </Button>
          <Button color="red" onClick={reset}>
            Reset
          </Button>
        </Group>
      </Modal>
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
