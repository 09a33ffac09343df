/**
 * A reused RGBA pixel buffer that the showcase paints each frame and puts on its canvas in one
 * call. Squares and discs are blended over what is there ("source-over"), with their edges
 * weighted by how much of each pixel they cover; nothing is allocated while painting.
 */

/** Slots of a buffer's `shape`: a rectangle's edges (or a disc's centre and radius), its colour and its opacity. */
export const X0 = 0;
export const Y0 = 1;
export const X1 = 2;
export const Y1 = 3;
export const CX = 0;
export const CY = 1;
export const RADIUS = 2;
export const RED = 4;
export const GREEN = 5;
export const BLUE = 6;
export const ALPHA = 7;
const SHAPE_SLOTS = 8;

export interface PixelBuffer {
  width: number;
  height: number;
  /** The canvas-ready pixels (unpremultiplied RGBA); null for a 0 × 0 buffer. */
  image: ImageData | null;
  data: Uint8ClampedArray;
  words: Uint32Array;
  /**
   * The shape to paint next, written by the caller and read by `paintRect` and `paintDisc`: numbers
   * handed over in a typed array are never boxed, so painting thousands of shapes a frame allocates
   * nothing even where the engine does not inline the call. One per buffer, so each showcase
   * paints with its own.
   */
  shape: Float64Array;
}

/** A buffer of `width` × `height` pixels; `make` builds the ImageData (the canvas's own, or a plain one in tests). */
export function createPixelBuffer(width: number, height: number, make: (w: number, h: number) => ImageData | null): PixelBuffer {
  const image = width > 0 && height > 0 ? make(width, height) : null;
  const data = image ? image.data : new Uint8ClampedArray(0);
  return { width, height, image, data, words: new Uint32Array(data.buffer, data.byteOffset, data.byteLength >> 2), shape: new Float64Array(SHAPE_SLOTS) };
}

export function clearPixels(buffer: PixelBuffer): void {
  buffer.words.fill(0);
}

/** Writes the axis-aligned square of side `side` centred on (cx, cy) into the shape's edge slots. */
export function squareEdges(shape: Float64Array, cx: number, cy: number, side: number): void {
  const half = side / 2;
  shape[X0] = cx - half;
  shape[Y0] = cy - half;
  shape[X1] = cx + half;
  shape[Y1] = cy + half;
}

/** Sets the shape's colour and opacity. */
export function shapeColour(shape: Float64Array, r: number, g: number, b: number, alpha: number): void {
  shape[RED] = r;
  shape[GREEN] = g;
  shape[BLUE] = b;
  shape[ALPHA] = alpha;
}

/** Blends the rectangle [X0, X1) × [Y0, Y1) of the buffer's shape in its pixels, its edge pixels weighted by coverage. */
export function paintRect(buffer: PixelBuffer): void {
  const shape = buffer.shape;
  const alphaIn = shape[ALPHA]!;
  if (!(alphaIn > 0)) return;
  const a = alphaIn > 1 ? 1 : alphaIn;
  const x0 = shape[X0]!;
  const y0 = shape[Y0]!;
  const x1 = shape[X1]!;
  const y1 = shape[Y1]!;
  const r = shape[RED]!;
  const g = shape[GREEN]!;
  const b = shape[BLUE]!;
  const width = buffer.width;
  const data = buffer.data;
  const left = x0 < 0 ? 0 : Math.floor(x0);
  const top = y0 < 0 ? 0 : Math.floor(y0);
  const right = x1 > width ? width : Math.ceil(x1);
  const bottom = y1 > buffer.height ? buffer.height : Math.ceil(y1);
  for (let py = top; py < bottom; py += 1) {
    const coverY = (y1 < py + 1 ? y1 : py + 1) - (y0 > py ? y0 : py);
    if (coverY <= 0) continue;
    let index = (py * width + left) * 4;
    for (let px = left; px < right; px += 1, index += 4) {
      const coverX = (x1 < px + 1 ? x1 : px + 1) - (x0 > px ? x0 : px);
      if (coverX <= 0) continue;
      // Source-over on unpremultiplied pixels; an empty pixel simply takes the colour.
      const alpha = a * coverX * coverY;
      const below = data[index + 3]!;
      if (below === 0) {
        data[index] = r;
        data[index + 1] = g;
        data[index + 2] = b;
        data[index + 3] = alpha * 255;
        continue;
      }
      const keep = (below / 255) * (1 - alpha);
      const out = alpha + keep;
      const inv = 1 / out;
      data[index] = (r * alpha + data[index]! * keep) * inv;
      data[index + 1] = (g * alpha + data[index + 1]! * keep) * inv;
      data[index + 2] = (b * alpha + data[index + 2]! * keep) * inv;
      data[index + 3] = out * 255;
    }
  }
}

/** Blends the disc of the buffer's shape (CX, CY and RADIUS) in its pixels, with a one-pixel soft edge. */
export function paintDisc(buffer: PixelBuffer): void {
  const shape = buffer.shape;
  const alphaIn = shape[ALPHA]!;
  const radius = shape[RADIUS]!;
  if (!(alphaIn > 0) || !(radius > 0)) return;
  const a = alphaIn > 1 ? 1 : alphaIn;
  const cx = shape[CX]!;
  const cy = shape[CY]!;
  const r = shape[RED]!;
  const g = shape[GREEN]!;
  const b = shape[BLUE]!;
  const width = buffer.width;
  const data = buffer.data;
  const reach = radius + 0.5;
  const left = Math.max(0, Math.floor(cx - reach));
  const top = Math.max(0, Math.floor(cy - reach));
  const right = Math.min(width, Math.ceil(cx + reach));
  const bottom = Math.min(buffer.height, Math.ceil(cy + reach));
  for (let py = top; py < bottom; py += 1) {
    const dy = py + 0.5 - cy;
    let index = (py * width + left) * 4;
    for (let px = left; px < right; px += 1, index += 4) {
      const dx = px + 0.5 - cx;
      const cover = reach - Math.sqrt(dx * dx + dy * dy);
      if (cover <= 0) continue;
      const alpha = cover >= 1 ? a : a * cover;
      const below = data[index + 3]!;
      if (below === 0) {
        data[index] = r;
        data[index + 1] = g;
        data[index + 2] = b;
        data[index + 3] = alpha * 255;
        continue;
      }
      const keep = (below / 255) * (1 - alpha);
      const out = alpha + keep;
      const inv = 1 / out;
      data[index] = (r * alpha + data[index]! * keep) * inv;
      data[index + 1] = (g * alpha + data[index + 1]! * keep) * inv;
      data[index + 2] = (b * alpha + data[index + 2]! * keep) * inv;
      data[index + 3] = out * 255;
    }
  }
}

/** Convenience for set-up code and tests: the rectangle [x0, x1) × [y0, y1). */
export function blendRect(buffer: PixelBuffer, x0: number, y0: number, x1: number, y1: number, r: number, g: number, b: number, alpha: number): void {
  const shape = buffer.shape;
  shape[X0] = x0;
  shape[Y0] = y0;
  shape[X1] = x1;
  shape[Y1] = y1;
  shapeColour(buffer.shape, r, g, b, alpha);
  paintRect(buffer);
}

/** Convenience for set-up code and tests: the square of side `side` centred on (cx, cy). */
export function blendSquare(buffer: PixelBuffer, cx: number, cy: number, side: number, r: number, g: number, b: number, alpha: number): void {
  squareEdges(buffer.shape, cx, cy, side);
  shapeColour(buffer.shape, r, g, b, alpha);
  paintRect(buffer);
}

/** Convenience for set-up code and tests: the disc of `radius` around (cx, cy). */
export function blendDisc(buffer: PixelBuffer, cx: number, cy: number, radius: number, r: number, g: number, b: number, alpha: number): void {
  const shape = buffer.shape;
  shape[CX] = cx;
  shape[CY] = cy;
  shape[RADIUS] = radius;
  shapeColour(buffer.shape, r, g, b, alpha);
  paintDisc(buffer);
}

/** Red, green and blue of a CSS colour as the canvas normalises it ("#rrggbb" or "rgb(a)(r, g, b…)"); null when unreadable. */
export function parseCanvasColour(text: string): [number, number, number] | null {
  const hex = /^#([0-9a-f]{6})$/i.exec(text.trim());
  if (hex) {
    const value = parseInt(hex[1]!, 16);
    return [(value >> 16) & 255, (value >> 8) & 255, value & 255];
  }
  const fn = /^rgba?\(\s*(\d+(?:\.\d+)?)\s*,\s*(\d+(?:\.\d+)?)\s*,\s*(\d+(?:\.\d+)?)/i.exec(text.trim());
  if (fn) return [Math.round(Number(fn[1])), Math.round(Number(fn[2])), Math.round(Number(fn[3]))];
  return null;
}
