/** Where a node added from the palette goes: the free spot nearest the wanted one. */

export interface PlacedNode {
  position: { x: number; y: number };
  measured?: { width?: number; height?: number };
}

/** The size assumed for a node not yet measured, and for the node being added. */
export const NEW_NODE_SIZE = { width: 220, height: 180 };
const GAP = 24;
const STEP = 40;
const REACH = 30;

function overlaps(x: number, y: number, node: PlacedNode): boolean {
  const width = node.measured?.width ?? NEW_NODE_SIZE.width;
  const height = node.measured?.height ?? NEW_NODE_SIZE.height;
  return (
    x < node.position.x + width + GAP &&
    node.position.x < x + NEW_NODE_SIZE.width + GAP &&
    y < node.position.y + height + GAP &&
    node.position.y < y + NEW_NODE_SIZE.height + GAP
  );
}

/** The top-left corner nearest `wanted` (in steps of 40) at which a new node overlaps none of `nodes`. */
export function freeNodePosition(nodes: readonly PlacedNode[], wanted: { x: number; y: number }): { x: number; y: number } {
  const offsets: [number, number][] = [];
  for (let i = -REACH; i <= REACH; i += 1) for (let j = -REACH; j <= REACH; j += 1) offsets.push([i, j]);
  offsets.sort((a, b) => a[0] * a[0] + a[1] * a[1] - (b[0] * b[0] + b[1] * b[1]));
  for (const [i, j] of offsets) {
    const x = wanted.x + i * STEP;
    const y = wanted.y + j * STEP;
    if (!nodes.some((node) => overlaps(x, y, node))) return { x, y };
  }
  // Everything near is taken: below every node.
  const bottom = Math.max(...nodes.map((node) => node.position.y + (node.measured?.height ?? NEW_NODE_SIZE.height)));
  return { x: wanted.x, y: bottom + GAP };
}
