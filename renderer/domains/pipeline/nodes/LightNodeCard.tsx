/**
 * A node as drawn while the canvas is zoomed out: its box, title and ports at the size its full card
 * last had, without its settings, so that a view showing many nodes stays light to draw.
 */

import { Handle, Position, useStore, type ReactFlowState } from '@xyflow/react';
import { useLayoutEffect, useRef, useState } from 'react';
import { NODE_HEIGHT_GUESS, NODE_WIDTH } from '../canvas/canvasGraph';
import { nodeColor } from '../nodeRegistry';
import { rememberTitleFit, titleFitOf } from '../state/titleFits';

/**
 * Whether the card's title must be clipped: only a title wider than its card is cut off with an
 * ellipsis. Inside the graph's layer a clip puts the title on a layer of its own, one per card, and
 * those are drawn again at each step of a zoom; a title that fits needs no clip. A title is
 * measured once per card width and remembered.
 */
function useTitleClip(title: string, width: number) {
  const ref = useRef<HTMLDivElement | null>(null);
  const [clip, setClip] = useState(() => titleFitOf(title, width) === false);
  useLayoutEffect(() => {
    let fits = titleFitOf(title, width);
    const element = ref.current;
    if (fits === undefined && element) {
      // The text's own width, overflowing or not, against the room the card gives it.
      fits = element.scrollWidth <= element.clientWidth;
      rememberTitleFit(title, width, fits);
    }
    setClip(fits === false);
  }, [title, width]);
  return { ref, clip };
}

export function LightNodeCard({ id, type, title, selected }: { id: string; type: string; title: string; selected: boolean }) {
  // Numbers, so that the card is drawn again only when its node's size changes.
  const width = useStore((state: ReactFlowState) => {
    const node = state.nodeLookup.get(id);
    return node?.measured.width ?? node?.initialWidth ?? NODE_WIDTH;
  });
  const height = useStore((state: ReactFlowState) => {
    const node = state.nodeLookup.get(id);
    return node?.measured.height ?? node?.initialHeight ?? NODE_HEIGHT_GUESS;
  });
  const titleClip = useTitleClip(title, width);
  return (
    <div
      className="tavro-light-node"
      data-testid={`node-${type}`}
      data-detail="light"
      style={{ width, height, border: `2px solid ${selected ? 'var(--mantine-primary-color-filled)' : nodeColor(type)}` }}
    >
      {type !== 'input' && <Handle type="target" position={Position.Left} />}
      <div ref={titleClip.ref} className={titleClip.clip ? 'tavro-light-node-title tavro-light-node-title-clipped' : 'tavro-light-node-title'} style={{ color: nodeColor(type) }}>
        {title}
      </div>
      {type !== 'output' && <Handle type="source" position={Position.Right} />}
    </div>
  );
}
