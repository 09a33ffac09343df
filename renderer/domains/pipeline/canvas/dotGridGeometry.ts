/**
 * Where the canvas's dot grid puts its dots for a view, and how a grid drawn for one view is moved
 * to stand for another while the view pans or zooms.
 */

/** The view as the canvas keeps it: x and y offset in pixels, and zoom. */
export type ViewTransform = readonly [number, number, number];

/** Graph units between two dots, and the diameter of a dot at zoom 1. */
export const DOT_GAP = 20;
export const DOT_SIZE = 1;
/**
 * The smallest radius a dot is drawn with, in pixels. Zoomed far out a dot would be a fraction of a
 * pixel across, and depending on where it falls between pixels it could vanish altogether.
 */
export const MIN_DOT_RADIUS = 0.5;

export interface DotPattern {
  /** Origin of the pattern's tiles within the grid's own box, and the tile's size. */
  x: number;
  y: number;
  gap: number;
  /** The dot's centre within its tile, before the tile is shifted back by half a gap. */
  centre: number;
  radius: number;
}

/**
 * The pattern for `view`, in the coordinates of a grid box that begins `margin` pixels above and to
 * the left of the pane: the dots sit where they would in a grid the size of the pane.
 */
export function dotPattern(view: ViewTransform, margin: number): DotPattern {
  const [x, y, zoom] = view;
  const gap = DOT_GAP * zoom || 1;
  const centre = (DOT_SIZE * zoom) / 2;
  return { x: (x % gap) + margin, y: (y % gap) + margin, gap, centre, radius: Math.max(centre, MIN_DOT_RADIUS) };
}

/**
 * The CSS transform that moves a grid drawn for view `drawn` to where view `now` would have drawn
 * it, about the pane's top left corner; null when the moved grid, `margin` pixels larger than the
 * pane on each side, would no longer cover a pane `width` by `height` pixels and must be drawn anew.
 */
export function gridShift(drawn: ViewTransform, now: ViewTransform, margin: number, width: number, height: number): string | null {
  const scale = now[2] / drawn[2];
  const dx = now[0] - scale * drawn[0];
  const dy = now[1] - scale * drawn[1];
  const covers = (shift: number, size: number) => shift - scale * margin <= 0 && shift + scale * (size + margin) >= size;
  if (!Number.isFinite(scale) || !covers(dx, width) || !covers(dy, height)) return null;
  return `translate(${dx}px, ${dy}px) scale(${scale})`;
}
