/**
 * Where the canvas's dot grid puts its dots. The grid is drawn in the graph's own coordinates, on
 * the graph's layer: a pan or zoom moves and scales it with the nodes, and it is laid out again only
 * when the view leaves the area it covers, or once the view rests.
 */

import { aroundView, contains, grown } from './keptGraph';
import type { Rect } from './miniMapGeometry';

/** Graph units between two dots, and the diameter of a dot at zoom 1. */
export const DOT_GAP = 20;
export const DOT_SIZE = 1;
/**
 * The smallest radius a dot is drawn with, in pixels. Zoomed far out a dot would be a fraction of a
 * pixel across, and depending on where it falls between pixels it could vanish altogether.
 */
export const MIN_DOT_RADIUS = 0.5;
/** How far the grid reaches beyond the view on each side, as a share of the view's size: a zoom out to half size stays within it. */
export const GRID_MARGIN_SHARE = 0.5;
/**
 * How much further it reaches, in graph units: about a node's size. The grid spans the graph's
 * layer, and a node the canvas holds at the edge of its area (see useKeptArea, which reaches as far
 * as the grid) sticks out by up to its own size. Were the layer to grow for it while the view moves,
 * the browser would paint the whole layer again rather than just the new node.
 */
export const GRID_NODE_REACH = 400;

export interface DotGridLayout {
  /** The area the grid covers, in graph units, its corner on a multiple of the gap. */
  area: Rect;
  /** The offset of the pattern's tiles from the area's corner, the dot's centre within a tile, and the dot's radius, in graph units. */
  offset: number;
  centre: number;
  radius: number;
}

const down = (value: number) => Math.floor(value / DOT_GAP) * DOT_GAP;
const up = (value: number) => Math.ceil(value / DOT_GAP) * DOT_GAP;

/**
 * The grid for a view (`view` in graph units, at `zoom`): the dots sit half a gap off the graph's
 * multiples of the gap, as the page's grid always drew them, and are never drawn under
 * MIN_DOT_RADIUS pixels across.
 */
export function dotGridLayout(view: Rect, zoom: number): DotGridLayout {
  const around = grown(aroundView(view, GRID_MARGIN_SHARE), GRID_NODE_REACH);
  const x = down(around.x);
  const y = down(around.y);
  const area = { x, y, width: up(around.x + around.width) - x, height: up(around.y + around.height) - y };
  return { area, offset: -DOT_GAP / 2, centre: DOT_SIZE / 2, radius: Math.max(DOT_SIZE / 2, MIN_DOT_RADIUS / zoom) };
}

/** Whether a grid laid out as `drawn` still serves `view` while the view moves. */
export function gridCovers(drawn: DotGridLayout, view: Rect): boolean {
  return contains(drawn.area, view);
}
