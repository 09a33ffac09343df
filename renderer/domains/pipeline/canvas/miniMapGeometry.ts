/** Where the overview draws the graph's node boxes and the frame of the part of the graph in view. */

export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** What the overview needs of a node: where it is on the graph, its size and whether it is shown. */
export interface NodeBox {
  hidden?: boolean;
  x: number;
  y: number;
  width: number;
  height: number;
}

/** The overview's size in pixels. */
export const MINI_MAP_WIDTH = 200;
export const MINI_MAP_HEIGHT = 150;
/** The margin around the drawn part, in overview pixels. */
const MARGIN = 5;

/** The part of the graph in view, for the view's translation and zoom and the pane's size. */
export function viewRect([tx, ty, zoom]: readonly [number, number, number], width: number, height: number): Rect {
  return { x: -tx / zoom, y: -ty / zoom, width: width / zoom, height: height / zoom };
}

function union(a: Rect, b: Rect): Rect {
  const x = Math.min(a.x, b.x);
  const y = Math.min(a.y, b.y);
  return { x, y, width: Math.max(a.x + a.width, b.x + b.width) - x, height: Math.max(a.y + a.height, b.y + b.height) - y };
}

/** The boxes that are drawn (shown, with a size), and the rectangle around them (null when none is). */
export function drawnBoxes(nodes: Iterable<NodeBox>): { boxes: Rect[]; bounds: Rect | null } {
  const boxes: Rect[] = [];
  let bounds: Rect | null = null;
  for (const node of nodes) {
    if (node.hidden || !(node.width > 0) || !(node.height > 0)) continue;
    const box = { x: node.x, y: node.y, width: node.width, height: node.height };
    boxes.push(box);
    bounds = bounds ? union(bounds, box) : box;
  }
  return { boxes, bounds };
}

/** All boxes as one path of rounded rectangles. */
export function boxesPath(boxes: readonly Rect[], radius: number): string {
  return boxes
    .map(({ x, y, width, height }) => {
      const r = Math.min(radius, width / 2, height / 2);
      return `M${x + r},${y}h${width - 2 * r}a${r},${r} 0 0 1 ${r},${r}v${height - 2 * r}a${r},${r} 0 0 1 ${-r},${r}h${2 * r - width}a${r},${r} 0 0 1 ${-r},${-r}v${2 * r - height}a${r},${r} 0 0 1 ${r},${-r}z`;
    })
    .join('');
}

/**
 * The overview's view box (the nodes and the view together, centred, with a margin) and the path
 * that shades everything but the view.
 */
export function miniMapFrame(bounds: Rect | null, view: Rect): { viewBox: string; mask: string } {
  const shown = bounds ? union(bounds, view) : view;
  const scale = Math.max(shown.width / MINI_MAP_WIDTH, shown.height / MINI_MAP_HEIGHT);
  const width = scale * MINI_MAP_WIDTH;
  const height = scale * MINI_MAP_HEIGHT;
  const offset = MARGIN * scale;
  const x = shown.x - (width - shown.width) / 2 - offset;
  const y = shown.y - (height - shown.height) / 2 - offset;
  const outerWidth = width + offset * 2;
  const outerHeight = height + offset * 2;
  return {
    viewBox: `${x} ${y} ${outerWidth} ${outerHeight}`,
    mask: `M${x - offset},${y - offset}h${outerWidth + offset * 2}v${outerHeight + offset * 2}h${-outerWidth - offset * 2}z M${view.x},${view.y}h${view.width}v${view.height}h${-view.width}z`,
  };
}
