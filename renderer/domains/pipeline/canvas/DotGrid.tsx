/**
 * The canvas's dot grid, drawn on the graph's layer in the graph's coordinates: a pan or zoom moves
 * and scales it with the nodes, so that the canvas composites one moving layer instead of two, and
 * no step of a gesture paints it. It covers an area around the view and is laid out again when a
 * gesture leaves that area, and once the view rests (for the dot size of the new zoom).
 */

import { useStoreApi, ViewportPortal, type ReactFlowState } from '@xyflow/react';
import { useContext, useId, useLayoutEffect, useRef, useState } from 'react';
import { DOT_GAP, dotGridLayout, gridCovers, type DotGridLayout } from './dotGridGeometry';
import { viewRect } from './miniMapGeometry';
import { ViewMotionContext } from './viewMotion';

export function DotGrid() {
  const store = useStoreApi();
  const motion = useContext(ViewMotionContext);
  const patternId = `tavro-dot-grid-${useId().replace(/[^a-zA-Z0-9_-]/g, '')}`;
  // The grid's element is there once the canvas has its graph layer, a moment after the canvas itself.
  const [svg, setSvg] = useState<SVGSVGElement | null>(null);
  const patternRef = useRef<SVGPatternElement | null>(null);
  const dotRef = useRef<SVGCircleElement | null>(null);

  useLayoutEffect(() => {
    if (!svg) return;
    let drawn: DotGridLayout | null = null;
    let restWait: (() => void) | null = null;

    const draw = (layout: DotGridLayout) => {
      const pattern = patternRef.current;
      const dot = dotRef.current;
      if (!pattern || !dot) return;
      const { area } = layout;
      if (!drawn || drawn.area.x !== area.x || drawn.area.y !== area.y || drawn.area.width !== area.width || drawn.area.height !== area.height) {
        svg.style.left = `${area.x}px`;
        svg.style.top = `${area.y}px`;
        svg.style.width = `${area.width}px`;
        svg.style.height = `${area.height}px`;
      }
      if (!drawn) {
        for (const name of ['x', 'y']) pattern.setAttribute(name, String(layout.offset));
        dot.setAttribute('cx', String(layout.centre));
        dot.setAttribute('cy', String(layout.centre));
      }
      if (drawn?.radius !== layout.radius) dot.setAttribute('r', String(layout.radius));
      drawn = layout;
    };

    const follow = (state: ReactFlowState) => {
      if (!(state.width > 0 && state.height > 0)) return;
      const view = viewRect(state.transform, state.width, state.height);
      if (!motion.moving || !drawn) {
        draw(dotGridLayout(view, state.transform[2]));
        return;
      }
      // While the view moves, the grid keeps its dots as drawn until the view leaves it.
      if (!gridCovers(drawn, view)) draw({ ...dotGridLayout(view, state.transform[2]), radius: drawn.radius });
      restWait ??= motion.onRest(() => {
        restWait = null;
        follow(store.getState());
      });
    };

    follow(store.getState());
    const unsubscribe = store.subscribe((state, previous) => {
      if (state.transform !== previous.transform || state.width !== previous.width || state.height !== previous.height) follow(state);
    });
    return () => {
      unsubscribe();
      restWait?.();
    };
  }, [store, motion, svg]);

  return (
    <ViewportPortal>
      {/* Larger than the view on purpose: the pane's edges cut it. Below the links and nodes. */}
      <svg ref={setSvg} className="tavro-dot-grid" data-testid="rf__background" data-layout-clip aria-hidden>
        <pattern ref={patternRef} id={patternId} width={DOT_GAP} height={DOT_GAP} patternUnits="userSpaceOnUse">
          <circle ref={dotRef} className="react-flow__background-pattern dots" />
        </pattern>
        <rect x="0" y="0" width="100%" height="100%" fill={`url(#${patternId})`} />
      </svg>
    </ViewportPortal>
  );
}
