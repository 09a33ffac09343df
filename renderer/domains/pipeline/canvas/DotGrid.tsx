/**
 * The canvas's dot grid. At rest it is drawn for the view exactly. While the view pans or zooms it
 * is not drawn again at each step: the grid last drawn is moved and scaled as one layer to where the
 * view puts it, which costs no painting, and drawn anew only when it would no longer cover the
 * pane, and once more when the view rests. The grid's box reaches beyond the pane on every side so
 * that it still covers the pane when a zoom out shrinks it; the pane's edges clip what lies beyond.
 */

import { useStoreApi, type ReactFlowState } from '@xyflow/react';
import { useContext, useId, useLayoutEffect, useRef } from 'react';
import { dotPattern, gridShift, type ViewTransform } from './dotGridGeometry';
import { ViewMotionContext } from './viewMotion';

/** How far the grid's box reaches beyond the pane on each side, as a share of the pane's longer side. */
const MARGIN_SHARE = 0.5;

export function DotGrid() {
  const store = useStoreApi();
  const motion = useContext(ViewMotionContext);
  const patternId = `tavro-dot-grid-${useId().replace(/[^a-zA-Z0-9_-]/g, '')}`;
  const svgRef = useRef<SVGSVGElement | null>(null);
  const patternRef = useRef<SVGPatternElement | null>(null);
  const dotRef = useRef<SVGCircleElement | null>(null);

  useLayoutEffect(() => {
    const svg = svgRef.current;
    const pattern = patternRef.current;
    const dot = dotRef.current;
    if (!svg || !pattern || !dot) return;
    let drawn: { view: ViewTransform; width: number; height: number; margin: number } | null = null;
    let restWait: (() => void) | null = null;

    const draw = ({ transform, width, height }: ReactFlowState) => {
      const margin = Math.ceil(Math.max(width, height) * MARGIN_SHARE);
      const p = dotPattern(transform, margin);
      svg.style.left = svg.style.top = `${-margin}px`;
      svg.style.width = `${width + 2 * margin}px`;
      svg.style.height = `${height + 2 * margin}px`;
      svg.style.transformOrigin = `${margin}px ${margin}px`;
      svg.style.transform = '';
      pattern.setAttribute('x', String(p.x));
      pattern.setAttribute('y', String(p.y));
      pattern.setAttribute('width', String(p.gap));
      pattern.setAttribute('height', String(p.gap));
      pattern.setAttribute('patternTransform', `translate(-${p.gap / 2},-${p.gap / 2})`);
      dot.setAttribute('cx', String(p.centre));
      dot.setAttribute('cy', String(p.centre));
      dot.setAttribute('r', String(p.radius));
      drawn = { view: transform, width, height, margin };
    };

    const follow = (state: ReactFlowState) => {
      if (!motion.moving || !drawn || state.width !== drawn.width || state.height !== drawn.height) {
        draw(state);
        return;
      }
      const shift = gridShift(drawn.view, state.transform, drawn.margin, drawn.width, drawn.height);
      if (shift === null) draw(state);
      else svg.style.transform = shift;
      restWait ??= motion.onRest(() => {
        restWait = null;
        draw(store.getState());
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
  }, [store, motion]);

  return (
    // Larger than the pane on purpose: the pane's edges cut it.
    <svg ref={svgRef} className="react-flow__background tavro-dot-grid" style={{ position: 'absolute' }} data-testid="rf__background" data-layout-clip>
      <pattern ref={patternRef} id={patternId} patternUnits="userSpaceOnUse">
        <circle ref={dotRef} className="react-flow__background-pattern dots" />
      </pattern>
      <rect x="0" y="0" width="100%" height="100%" fill={`url(#${patternId})`} />
    </svg>
  );
}
