/**
 * A reused RGBA pixel buffer that the showcase paints each frame and puts on its canvas in one
 * call. Squares and discs are blended over what is there ("source-over"), with their edges
 * weighted by how much of each pixel they cover; nothing is allocated while painting.
 */

export interface PixelBuffer {
  width: number;
  height: number;
  /** The canvas-ready pixels (unpremultiplied RGBA); null for a 0 × 0 buffer. */
  image: ImageData | null;
  data: Uint8ClampedArray;
  words: Uint32Array;
}

/** A buffer of `width` × `height` pixels; `make` builds the ImageData (the canvas's own, or a plain one in tests). */
export function createPixelBuffer(width: number, height: number, make: (w: number, h: number) => ImageData | null): PixelBuffer {
  const image = width > 0 && height > 0 ? make(width, height) : null;
  const data = image ? image.data : new Uint8ClampedArray(0);
  return { width, height, image, data, words: new Uint32Array(data.buffer, data.byteOffset, data.byteLength >> 2) };
}

export function clearPixels(buffer: PixelBuffer): void {
  buffer.words.fill(0);
}

/** Blends one pixel, with `alpha` in [0, 1] already weighted by coverage. */
function blendPixel(data: Uint8ClampedArray, index: number, r: number, g: number, b: number, alpha: number): void {
  const below = data[index + 3]! / 255;
  const keep = below * (1 - alpha);
  const out = alpha + keep;
  if (out <= 0) return;
  const inv = 1 / out;
  data[index] = (r * alpha + data[index]! * keep) * inv;
  data[index + 1] = (g * alpha + data[index + 1]! * keep) * inv;
  data[index + 2] = (b * alpha + data[index + 2]! * keep) * inv;
  data[index + 3] = out * 255;
}

/** The axis-aligned square of side `side` centred on (cx, cy), all in buffer pixels. */
export function blendSquare(buffer: PixelBuffer, cx: number, cy: number, side: number, r: number, g: number, b: number, alpha: number): void {
  const half = side / 2;
  blendRect(buffer, cx - half, cy - half, cx + half, cy + half, r, g, b, alpha);
}

/** The rectangle [x0, x1) × [y0, y1) in buffer pixels, its edge pixels weighted by coverage. */
export function blendRect(buffer: PixelBuffer, x0: number, y0: number, x1: number, y1: number, r: number, g: number, b: number, alpha: number): void {
  if (!(alpha > 0)) return;
  const a = alpha > 1 ? 1 : alpha;
  const { width, height, data } = buffer;
  const left = x0 < 0 ? 0 : Math.floor(x0);
  const top = y0 < 0 ? 0 : Math.floor(y0);
  const right = x1 > width ? width : Math.ceil(x1);
  const bottom = y1 > height ? height : Math.ceil(y1);
  for (let py = top; py < bottom; py += 1) {
    const coverY = (y1 < py + 1 ? y1 : py + 1) - (y0 > py ? y0 : py);
    if (coverY <= 0) continue;
    let index = (py * width + left) * 4;
    for (let px = left; px < right; px += 1, index += 4) {
      const coverX = (x1 < px + 1 ? x1 : px + 1) - (x0 > px ? x0 : px);
      if (coverX > 0) blendPixel(data, index, r, g, b, a * coverX * coverY);
    }
  }
}

/** The disc of `radius` around (cx, cy) in buffer pixels, with a one-pixel soft edge. */
export function blendDisc(buffer: PixelBuffer, cx: number, cy: number, radius: number, r: number, g: number, b: number, alpha: number): void {
  if (!(alpha > 0) || !(radius > 0)) return;
  const a = alpha > 1 ? 1 : alpha;
  const { width, height, data } = buffer;
  const reach = radius + 0.5;
  const left = Math.max(0, Math.floor(cx - reach));
  const top = Math.max(0, Math.floor(cy - reach));
  const right = Math.min(width, Math.ceil(cx + reach));
  const bottom = Math.min(height, Math.ceil(cy + reach));
  for (let py = top; py < bottom; py += 1) {
    const dy = py + 0.5 - cy;
    let index = (py * width + left) * 4;
    for (let px = left; px < right; px += 1, index += 4) {
      const dx = px + 0.5 - cx;
      const cover = reach - Math.sqrt(dx * dx + dy * dy);
      if (cover > 0) blendPixel(data, index, r, g, b, cover >= 1 ? a : a * cover);
    }
  }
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
