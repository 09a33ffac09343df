/** The graph canvas: the nodes and their links, with the dot grid, zoom controls and minimap. */

import '@xyflow/react/dist/style.css';
import '../nodeEditor.css';
import { useComputedColorScheme } from '@mantine/core';
import { Background, BackgroundVariant, Controls, MiniMap, ReactFlow, type Connection, type Edge, type EdgeChange, type NodeChange, type ReactFlowInstance, type Viewport } from '@xyflow/react';
import { PipelineNodeView } from '../nodes/PipelineNodeView';
import type { CanvasNode } from './canvasGraph';

const NODE_TYPES = Object.fromEntries(
  ['input', 'output', 'interpolation', 'upscaling', 'restoration', 'pass_resize', 'scene_detect', 'sharpening', 'line_darken', 'temporal_fix', 'color_fix', 'chroma_key', 'hdr_convert', 'custom', 'qtgmc', 'warp_sharpen', 'descale'].map(
    (type) => [type, PipelineNodeView],
  ),
);
const HIDE_ATTRIBUTION = { hideAttribution: true };

export interface FlowCanvasProps {
  nodes: CanvasNode[];
  edges: Edge[];
  defaultViewport: Viewport;
  onNodesChange(changes: NodeChange[]): void;
  onEdgesChange(changes: EdgeChange[]): void;
  onConnect(connection: Connection): void;
  onMoveEnd(viewport: Viewport): void;
  onInit(instance: ReactFlowInstance<CanvasNode, Edge>): void;
}

export function FlowCanvas({ nodes, edges, defaultViewport, onNodesChange, onEdgesChange, onConnect, onMoveEnd, onInit }: FlowCanvasProps) {
  const colorScheme = useComputedColorScheme('dark');
  return (
    <ReactFlow
      colorMode={colorScheme}
      nodes={nodes}
      edges={edges}
      nodeTypes={NODE_TYPES}
      onNodesChange={onNodesChange}
      onEdgesChange={onEdgesChange}
      onConnect={onConnect}
      defaultViewport={defaultViewport}
      onMoveEnd={(_event, next) => onMoveEnd(next)}
      onInit={onInit}
      deleteKeyCode="Delete"
      onlyRenderVisibleElements
      proOptions={HIDE_ATTRIBUTION}
    >
      <Background variant={BackgroundVariant.Dots} gap={20} />
      <Controls />
      <MiniMap />
    </ReactFlow>
  );
}
