/**
 * The canvas's overview in its bottom-right corner: every node as a box, and a frame around the
 * part of the graph in view. The boxes are one path, not one element and one store subscription per
 * node, so a large graph costs the overview little to draw and nothing per node at each store
 * change. The path, the view box and the frame are set on the drawing directly: a pan or zoom
 * changes two attributes per step and draws no component again.
 */

import { Panel, useStoreApi, type ReactFlowState } from '@xyflow/react';
import { useId, useLayoutEffect, useRef } from 'react';
import { boxesPath, drawnBoxes, MINI_MAP_HEIGHT, MINI_MAP_WIDTH, miniMapFrame, viewRect, type NodeBox, type Rect } from './miniMapGeometry';

const BOX_RADIUS = 5;

function* nodeBoxes(state: ReactFlowState): Generator<NodeBox> {
  for (const node of state.nodeLookup.values()) {
    const { x, y } = node.internals.positionAbsolute;
    yield {
      hidden: node.hidden,
      x,
      y,
      width: node.measured?.width ?? node.width ?? node.initialWidth ?? 0,
      height: node.measured?.height ?? node.height ?? node.initialHeight ?? 0,
    };
  }
}

export function GraphMiniMap() {
  const store = useStoreApi();
  const titleId = `tavro-minimap-${useId().replace(/[^a-zA-Z0-9_-]/g, '')}`;
  const svgRef = useRef<SVGSVGElement | null>(null);
  const boxesRef = useRef<SVGPathElement | null>(null);
  const maskRef = useRef<SVGPathElement | null>(null);

  useLayoutEffect(() => {
    const svg = svgRef.current;
    const boxesElement = boxesRef.current;
    const mask = maskRef.current;
    if (!svg || !boxesElement || !mask) return;
    let bounds: Rect | null = null;
    let drawnPath: string | null = null;
    let drawnViewBox: string | null = null;
    let drawnMask: string | null = null;

    const readNodes = (state: ReactFlowState) => {
      const drawn = drawnBoxes(nodeBoxes(state));
      bounds = drawn.bounds;
      const path = boxesPath(drawn.boxes, BOX_RADIUS);
      if (path !== drawnPath) boxesElement.setAttribute('d', (drawnPath = path));
    };
    const frame = (state: ReactFlowState) => {
      const { viewBox, mask: maskPath } = miniMapFrame(bounds, viewRect(state.transform, state.width, state.height));
      if (viewBox !== drawnViewBox) svg.setAttribute('viewBox', (drawnViewBox = viewBox));
      if (maskPath !== drawnMask) mask.setAttribute('d', (drawnMask = maskPath));
    };

    readNodes(store.getState());
    frame(store.getState());
    return store.subscribe((state, previous) => {
      // A view step changes only the transform; any other change may have moved, sized, added or
      // hidden nodes (the canvas measures nodes in place, in the same lookup).
      if (state.transform === previous.transform || state.nodes !== previous.nodes) readNodes(state);
      frame(state);
    });
  }, [store]);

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
