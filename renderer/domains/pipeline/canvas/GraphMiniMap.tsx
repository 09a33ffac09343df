/**
 * The canvas's overview in its bottom-right corner: every node of the graph as a box (those the
 * canvas does not hold too), and a frame around the part of the graph in view. The boxes are one
 * path, drawn again only when the graph's nodes change, not one element and one store subscription
 * per node. The view box and the frame are set on the drawing directly: a pan or zoom changes two
 * attributes per step and draws no component again.
 */

import { Panel, useStoreApi, type ReactFlowState } from '@xyflow/react';
import { useId, useLayoutEffect, useRef } from 'react';
import type { CanvasNode } from './canvasGraph';
import { nodeRect } from './keptGraph';
import { boxesPath, drawnBoxes, MINI_MAP_HEIGHT, MINI_MAP_WIDTH, miniMapFrame, viewRect, type NodeBox, type Rect } from './miniMapGeometry';

const BOX_RADIUS = 5;

function* nodeBoxes(nodes: readonly CanvasNode[]): Generator<NodeBox> {
  for (const node of nodes) yield { hidden: node.hidden, ...nodeRect(node) };
}

export function GraphMiniMap({ nodes }: { nodes: readonly CanvasNode[] }) {
  const store = useStoreApi();
  const titleId = `tavro-minimap-${useId().replace(/[^a-zA-Z0-9_-]/g, '')}`;
  const svgRef = useRef<SVGSVGElement | null>(null);
  const boxesRef = useRef<SVGPathElement | null>(null);
  const maskRef = useRef<SVGPathElement | null>(null);

  // The graph's bounds as last drawn, which the frame is fitted around.
  const bounds = useRef<Rect | null>(null);
  const frame = useRef<(state: ReactFlowState) => void>(() => {});

  useLayoutEffect(() => {
    const svg = svgRef.current;
    const mask = maskRef.current;
    if (!svg || !mask) return;
    let drawnViewBox: string | null = null;
    let drawnMask: string | null = null;
    frame.current = (state: ReactFlowState) => {
      const { viewBox, mask: maskPath } = miniMapFrame(bounds.current, viewRect(state.transform, state.width, state.height));
      if (viewBox !== drawnViewBox) svg.setAttribute('viewBox', (drawnViewBox = viewBox));
      if (maskPath !== drawnMask) mask.setAttribute('d', (drawnMask = maskPath));
    };
    frame.current(store.getState());
    return store.subscribe((state, previous) => {
      if (state.transform !== previous.transform || state.width !== previous.width || state.height !== previous.height) frame.current(state);
    });
  }, [store]);

  // The boxes' path is set only when it changes: nodes measured or selected leave it as it is, and
  // setting it again would parse and paint it again.
  const drawnPath = useRef<string | null>(null);
  useLayoutEffect(() => {
    const drawn = drawnBoxes(nodeBoxes(nodes));
    bounds.current = drawn.bounds;
    const path = boxesPath(drawn.boxes, BOX_RADIUS);
    if (path !== drawnPath.current && boxesRef.current) boxesRef.current.setAttribute('d', (drawnPath.current = path));
    frame.current(store.getState());
  }, [nodes, store]);

  return (
    <Panel position="bottom-right" className="react-flow__minimap" data-testid="rf__minimap">
      <svg ref={svgRef} width={MINI_MAP_WIDTH} height={MINI_MAP_HEIGHT} className="react-flow__minimap-svg" role="img" aria-labelledby={titleId}>
        <title id={titleId}>Mini Map</title>
        <path ref={boxesRef} className="react-flow__minimap-node" />
        <path ref={maskRef} className="react-flow__minimap-mask" fillRule="evenodd" pointerEvents="none" />
      </svg>
    </Panel>
  );
}
