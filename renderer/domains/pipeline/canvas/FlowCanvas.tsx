/** The graph canvas: the nodes and their links, with the dot grid, zoom controls and minimap. */

import '@xyflow/react/dist/style.css';
import '../nodeEditor.css';
import { useComputedColorScheme } from '@mantine/core';
import {
  Controls,
  ReactFlow,
  type Connection,
  type DefaultEdgeOptions,
  type Edge,
  type EdgeChange,
  type NodeChange,
  type ReactFlowInstance,
  type Viewport,
} from '@xyflow/react';
import { useCallback, useMemo, useRef, useState } from 'react';
import { PipelineNodeView } from '../nodes/PipelineNodeView';
import type { CanvasNode } from './canvasGraph';
import { DotGrid } from './DotGrid';
import { GraphMiniMap } from './GraphMiniMap';
import { holdLayerWhileMoving } from './heldLayer';
import { KEEP_ALL_UP_TO, keptGraph, sameOrNext } from './keptGraph';
import { useJoinedGraph } from './useJoinedGraph';
import { useKeptArea } from './useKeptArea';
import { createViewMotion, ViewMotionContext } from './viewMotion';

const NODE_TYPES = Object.fromEntries(
  ['input', 'output', 'interpolation', 'upscaling', 'restoration', 'pass_resize', 'scene_detect', 'sharpening', 'line_darken', 'temporal_fix', 'color_fix', 'chroma_key', 'hdr_convert', 'custom', 'qtgmc', 'warp_sharpen', 'descale'].map(
    (type) => [type, PipelineNodeView],
  ),
);
const HIDE_ATTRIBUTION = { hideAttribution: true };
const EDGE_STYLE = { stroke: 'var(--mantine-primary-color-filled)', strokeWidth: 2 };
/** Links flow while the graph is small; in a large graph their animation would repaint the canvas every frame. */
const ANIMATED_EDGE_LIMIT = 30;
const FLOWING_EDGES: DefaultEdgeOptions = { animated: true, style: EDGE_STYLE };
const STILL_EDGES: DefaultEdgeOptions = { animated: false, style: EDGE_STYLE };
/**
 * Set on the canvas while the view pans or zooms. No style rule reads it: a rule keyed on a class of
 * the canvas would have the browser look again at every element of the graph that the rule's last
 * part names, at the first step of each gesture.
 */
const MOVING_CLASS = 'tavro-canvas-moving';
/** Set on the graph's layer while the view moves (see nodeEditor.css). */
const LAYER_MOVING_CLASS = 'tavro-viewport-moving';
/** Set on the canvas while the view moves and links flow: they hold still meanwhile (see nodeEditor.css). */
const LINKS_HELD_CLASS = 'tavro-links-held';
const NOTHING = { nodes: [] as CanvasNode[], edges: [] as Edge[] };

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
  const root = useRef<HTMLDivElement | null>(null);
  const [motion] = useState(createViewMotion);
  const letGo = useRef<(() => void) | null>(null);
  // A small graph is handed to the canvas whole, and the canvas draws the nodes in view. A large one
  // is handed on only around the view (see keptGraph), and the canvas draws all it is given: nodes
  // next to the view are drawn before a pan or zoom brings them in, and none far from it costs
  // anything at each step of a gesture.
  const large = nodes.length > KEEP_ALL_UP_TO;
  const area = useKeptArea(large, motion);
  const areaGraph = useMemo(() => (!large ? { nodes, edges } : area ? keptGraph(nodes, edges, area) : NOTHING), [large, nodes, edges, area]);
  const joined = useJoinedGraph(areaGraph, large, motion);
  const lastKept = useRef(NOTHING);
  const kept = useMemo(() => {
    if (!large) return joined;
    const last = lastKept.current;
    return (lastKept.current = { nodes: sameOrNext(last.nodes, joined.nodes), edges: sameOrNext(last.edges, joined.edges) });
  }, [large, joined]);
  // The canvas is drawn again as the kept area changes, which a gesture may do at any of its
  // steps: its handlers and overlays stay the same objects, so that the canvas hands nothing new on
  // to React Flow's store (each handler it is given anew is set there and wakes every subscriber).
  const latest = useRef({ onNodesChange, onMoveEnd });
  latest.current = { onNodesChange, onMoveEnd };
  // While the view moves, the sizes of nodes measured as they come into view are handed on once it
  // rests: the canvas keeps them meanwhile, and the page's graph changes once instead of per node.
  const heldSizes = useRef<NodeChange[]>([]);
  const nodesChanged = useCallback(
    (changes: NodeChange[]) => {
      if (!motion.moving || !changes.every((change) => change.type === 'dimensions')) {
        latest.current.onNodesChange(changes);
        return;
      }
      if (heldSizes.current.length === 0)
        motion.onRest(() => {
          const held = heldSizes.current;
          heldSizes.current = [];
          latest.current.onNodesChange(held);
        });
      heldSizes.current.push(...changes);
    },
    [motion],
  );
  const flowing = edges.length <= ANIMATED_EDGE_LIMIT;
  const flowingNow = useRef(flowing);
  flowingNow.current = flowing;
  const moveStarted = useCallback(() => {
    motion.start();
    const canvas = root.current;
    const layer = canvas?.querySelector<HTMLElement>('.react-flow__viewport');
    canvas?.classList.add(MOVING_CLASS);
    if (flowingNow.current) canvas?.classList.add(LINKS_HELD_CLASS);
    layer?.classList.add(LAYER_MOVING_CLASS);
    letGo.current?.();
    letGo.current = holdLayerWhileMoving(layer);
  }, [motion]);
  const moveEnded = useCallback(
    (_event: unknown, next: Viewport) => {
      root.current?.classList.remove(MOVING_CLASS, LINKS_HELD_CLASS);
      root.current?.querySelector('.react-flow__viewport')?.classList.remove(LAYER_MOVING_CLASS);
      letGo.current?.();
      letGo.current = null;
      motion.rest();
      latest.current.onMoveEnd(next);
    },
    [motion],
  );
  const overlays = useMemo(
    () => (
      <>
        <DotGrid />
        <Controls />
        <GraphMiniMap nodes={nodes} />
      </>
    ),
    [nodes],
  );
  return (
    <ViewMotionContext.Provider value={motion}>
      <ReactFlow
        ref={root}
        colorMode={colorScheme}
        nodes={kept.nodes}
        edges={kept.edges}
        nodeTypes={NODE_TYPES}
        defaultEdgeOptions={flowing ? FLOWING_EDGES : STILL_EDGES}
        onNodesChange={nodesChanged}
        onEdgesChange={onEdgesChange}
        onConnect={onConnect}
        defaultViewport={defaultViewport}
        onMoveStart={moveStarted}
        onMoveEnd={moveEnded}
        onInit={onInit}
        deleteKeyCode="Delete"
        onlyRenderVisibleElements={!large}
        proOptions={HIDE_ATTRIBUTION}
      >
        {overlays}
      </ReactFlow>
    </ViewMotionContext.Provider>
  );
}
