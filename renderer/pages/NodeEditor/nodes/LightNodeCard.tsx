/**
 * A node as drawn while the canvas is zoomed out: its box, title and ports at the size its full card
 * last had, without its settings, so that a view showing many nodes stays light to draw.
 */

import { Handle, Position, useStore, type ReactFlowState } from '@xyflow/react';
import { NODE_HEIGHT_GUESS, NODE_WIDTH } from '../canvas/canvasGraph';
import { nodeColor } from '../nodeRegistry';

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
  return (
    <div
      className="tavro-light-node"
      data-testid={`node-${type}`}
      data-detail="light"
      style={{ width, height, border: `2px solid ${selected ? 'var(--mantine-primary-color-filled)' : nodeColor(type)}` }}
    >
      {type !== 'input' && <Handle type="target" position={Position.Left} />}
      <div className="tavro-light-node-title" style={{ color: nodeColor(type) }}>
        {title}
      </div>
      {type !== 'output' && <Handle type="source" position={Position.Right} />}
    </div>
  );
}
