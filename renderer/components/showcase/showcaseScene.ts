/**
 * Everything the showcase derives from one size of its container: the dots' positions, opacities,
 * flicker, seeds, ripple geometry and colours in typed arrays, one mask per shape state, and the
 * star field. Built once per set-up or resize, never per frame.
 */

import { cellRgb, dotSeed, STATES, type ShapeId } from './showcaseMath';
import { diamond, film, logo, pencilArrival, play, star, upscale } from './showcaseShapes';

const ON_THRESHOLD = 0.3;

/** The word mask, one pixel per dot. */
interface TextMask {
  cols: number;
  rows: number;
  cells: Uint8Array;
}

function buildTextMask(cols: number, rows: number): TextMask {
  const mask = { cols, rows, cells: new Uint8Array(cols * rows) };
  if (typeof document === 'undefined' || cols === 0 || rows === 0) return mask;
  const canvas = document.createElement('canvas');
  canvas.width = cols;
  canvas.height = rows;
  const context = canvas.getContext('2d');
  if (!context) return mask;
  context.fillStyle = '#fff';
  context.textAlign = 'center';
  context.textBaseline = 'middle';
  context.font = `italic bold ${0.38 * Math.min(cols, rows)}px "EB Garamond", serif`;
  context.fillText('Tavro', cols / 2, rows / 2);
  const pixels = context.getImageData(0, 0, cols, rows).data;
  for (let i = 0; i < cols * rows; i += 1) mask.cells[i] = pixels[i * 4 + 3]! > 80 ? 1 : 0;
  return mask;
}

type StaticShape = Exclude<ShapeId, 'pencil' | 'text'>;
const SHAPE_FUNCTIONS: Record<StaticShape, (dx: number, dy: number, S: number) => number> = { star, logo, upscale, film, play, diamond };

/**
 * Slots of a scene's `blend`: a frame's transition inputs and the last dot's blend, handed over in
 * a typed array, since a call the engine does not inline would otherwise box its fractional
 * arguments and result per dot.
 */
export const BLEND_PROGRESS = 0;
export const BLEND_TIME = 1;
export const BLEND_MAX_RADIUS = 2;
export const BLEND_RESULT = 3;

/** Everything derived from one size of the container. */
export interface Scene {
  width: number;
  height: number;
  count: number;
  pitch: number;
  x: Float32Array;
  y: Float32Array;
  base: Float32Array;
  phase: Float32Array;
  speed: Float32Array;
  seed: Float32Array;
  row: Int32Array;
  distance: Float32Array;
  dirX: Float32Array;
  dirY: Float32Array;
  /** Red, green and blue of each dot's gradient colour. */
  rgb: Uint8Array;
  /** One mask per state (the pencil's holds its arrival map), values 0 or 1. */
  masks: Float32Array[];
  maxRadius: number;
  /** The transition registers of this scene's frames (slots above), written and read within one frame. */
  blend: Float64Array;
  stars: {
    count: number;
    x: Float32Array;
    y: Float32Array;
    bright: Uint8Array;
    tint: Uint8Array;
    size: Float32Array;
    brightness: Float32Array;
    speed: Float32Array;
    phase: Float32Array;
  };
}

export function buildScene(width: number, height: number, dotSize: number, dotSpacing: number): Scene {
  const pitch = dotSize + dotSpacing;
  const cols = Math.ceil(width / pitch) + 2;
  const rows = Math.ceil(height / pitch) + 2;
  const count = width > 0 && height > 0 ? cols * rows : 0;
  const cx = width / 2;
  const cy = height / 2;
  const S = 0.32 * Math.min(width, height);
  const scene: Scene = {
    width,
    height,
    count,
    pitch,
    x: new Float32Array(count),
    y: new Float32Array(count),
    base: new Float32Array(count),
    phase: new Float32Array(count),
    speed: new Float32Array(count),
    seed: new Float32Array(count),
    row: new Int32Array(count),
    distance: new Float32Array(count),
    dirX: new Float32Array(count),
    dirY: new Float32Array(count),
    rgb: new Uint8Array(count * 3),
    masks: STATES.map(() => new Float32Array(count)),
    maxRadius: Math.hypot(cx, cy) || 1,
    blend: new Float64Array(4),
    stars: buildStars(width, height),
  };
  const textMask = buildTextMask(count === 0 ? 0 : cols, count === 0 ? 0 : rows);
  for (let r = 0; r < rows && count > 0; r += 1) {
    for (let c = 0; c < cols; c += 1) {
      const i = r * cols + c;
      const x = c * pitch + dotSize / 2;
      const y = r * pitch + dotSize / 2;
      scene.x[i] = x;
      scene.y[i] = y;
      scene.base[i] = 0.12 + 0.18 * Math.random();
      scene.phase[i] = 2 * Math.PI * Math.random();
      scene.speed[i] = 0.6 + 0.5 * Math.random();
      scene.seed[i] = dotSeed(c, r);
      scene.row[i] = r;
      const dx = x - cx;
      const dy = y - cy;
      const d = Math.hypot(dx, dy);
      scene.distance[i] = d;
      scene.dirX[i] = d === 0 ? 0 : dx / d;
      scene.dirY[i] = d === 0 ? 0 : dy / d;
      cellRgb(c, r, cols, rows, scene.rgb, i * 3);
      STATES.forEach((state, s) => {
        let value = 0;
        if (state.shape === 'text') {
          const mc = Math.round(x / pitch);
          const mr = Math.round(y / pitch);
          value = mc < textMask.cols && mr < textMask.rows ? textMask.cells[mr * textMask.cols + mc]! : 0;
        } else if (state.shape !== 'pencil') {
          value = SHAPE_FUNCTIONS[state.shape](dx, dy, S) > ON_THRESHOLD ? 1 : 0;
        }
        scene.masks[s]![i] = value;
      });
    }
  }
  const pencil = STATES.findIndex((state) => state.shape === 'pencil');
  if (count > 0) pencilArrival(scene.x, scene.y, cols, rows, pitch, cx, cy, S, scene.masks[pencil]!);
  return scene;
}

function buildStars(width: number, height: number): Scene['stars'] {
  const count = Math.floor((width * height) / 2200);
  const stars = {
    count,
    x: new Float32Array(count),
    y: new Float32Array(count),
    bright: new Uint8Array(count),
    tint: new Uint8Array(count),
    size: new Float32Array(count),
    brightness: new Float32Array(count),
    speed: new Float32Array(count),
    phase: new Float32Array(count),
  };
  for (let i = 0; i < count; i += 1) {
    const bright = Math.random() < 0.06;
    const tint = Math.random();
    stars.x[i] = Math.random() * width;
    stars.y[i] = Math.random() * height;
    stars.bright[i] = bright ? 1 : 0;
    stars.tint[i] = tint < 0.6 ? 0 : tint < 0.85 ? 1 : 2;
    stars.size[i] = bright ? 1.0 + 0.8 * Math.random() : 0.3 + 0.6 * Math.random();
    stars.brightness[i] = bright ? 0.6 + 0.4 * Math.random() : 0.15 + 0.35 * Math.random();
    stars.speed[i] = 0.4 + 2.5 * Math.random();
    stars.phase[i] = 2 * Math.PI * Math.random();
  }
  return stars;
}
