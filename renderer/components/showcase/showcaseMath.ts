/** The pure arithmetic of the dot-matrix showcase: hashes, colours, timeline, easing and transitions. */

export const HOLD_S = 3.5;
export const BLEND_S = 2.0;
export const SLOT_S = HOLD_S + BLEND_S;
export const STATE_COUNT = 8;
export const LOOP_S = SLOT_S * STATE_COUNT;

export type ShapeId = 'text' | 'star' | 'logo' | 'upscale' | 'pencil' | 'film' | 'play' | 'diamond';
export type TransitionId = 'scatter' | 'glitch' | 'radial';

/** The states in order, each with the transition that leaves it. */
export const STATES: ReadonlyArray<{ shape: ShapeId; leave: TransitionId }> = [
  { shape: 'text', leave: 'scatter' },
  { shape: 'star', leave: 'glitch' },
  { shape: 'logo', leave: 'scatter' },
  { shape: 'upscale', leave: 'radial' },
  { shape: 'pencil', leave: 'radial' },
  { shape: 'film', leave: 'glitch' },
  { shape: 'play', leave: 'scatter' },
  { shape: 'diamond', leave: 'scatter' },
];

export interface TimelinePoint {
  current: number;
  next: number;
  inTransition: boolean;
  transitionProgress: number;
  holdProgress: number;
}

/** Where the loop is at `t` seconds; `out` is filled and answered (no allocation per frame). */
export function timelineAt(t: number, out: TimelinePoint): TimelinePoint {
  const loop = ((t % LOOP_S) + LOOP_S) % LOOP_S;
  out.current = Math.floor(loop / SLOT_S) % STATE_COUNT;
  out.next = (out.current + 1) % STATE_COUNT;
  const slot = loop - SLOT_S * out.current;
  out.inTransition = slot > HOLD_S;
  out.transitionProgress = out.inTransition ? (slot - HOLD_S) / BLEND_S : 0;
  out.holdProgress = Math.min(1, slot / HOLD_S);
  return out;
}

/** The dot's seed from its column and row, in 32-bit integer arithmetic. */
export function dotSeed(x: number, y: number): number {
  let h = (Math.imul(x, 374761) + Math.imul(y, 668265)) | 0;
  h = Math.imul((h >> 16) ^ h, 73244475);
  h = Math.imul((h >> 16) ^ h, 73244475);
  h = (h >> 16) ^ h;
  return (h & 2147483647) / 2147483647;
}

/** The diagonal orange-white-violet gradient colour of a grid cell: red, green and blue written into `out` at `at`. */
export function cellRgb(c: number, r: number, cols: number, rows: number, out: Uint8Array, at: number): void {
  const nx = c / Math.max(1, cols - 1);
  const ny = r / Math.max(1, rows - 1);
  const d = 1 - (nx + (1 - ny)) / 2;
  if (d < 0.4) {
    const k = d / 0.4;
    out[at] = 255;
    out[at + 1] = Math.round(149 + (255 - 149) * k);
    out[at + 2] = Math.round(68 + (255 - 68) * k);
  } else if (d < 0.6) {
    out[at] = 255;
    out[at + 1] = 255;
    out[at + 2] = 255;
  } else {
    const k = (d - 0.6) / 0.4;
    out[at] = Math.round(255 + (138 - 255) * k);
    out[at + 1] = Math.round(255 + (92 - 255) * k);
    out[at + 2] = Math.round(255 + (246 - 255) * k);
  }
}

/** The same colour as an rgb() text. */
export function cellColour(c: number, r: number, cols: number, rows: number): string {
  const rgb = new Uint8Array(3);
  cellRgb(c, r, cols, rows, rgb, 0);
  return `rgb(${rgb[0]},${rgb[1]},${rgb[2]})`;
}

const PI = Math.PI;
const TWO_PI = 2 * Math.PI;

/** Bhaskara I's sine approximation after reducing the angle to (−π, π]. */
export function fastSin(angle: number): number {
  let x = angle % TWO_PI;
  if (x > PI) x -= TWO_PI;
  else if (x <= -PI) x += TWO_PI;
  const a = Math.abs(x);
  const p = x * (PI - a);
  return (16 * p) / (5 * PI * PI - 4 * Math.abs(p));
}

export const clamp01 = (x: number): number => (x < 0 ? 0 : x > 1 ? 1 : x);
export function smoothstep(e0: number, e1: number, x: number): number {
  const u = clamp01((x - e0) / (e1 - e0));
  return u * u * (3 - 2 * u);
}
export const ease = (p: number): number => (p < 0.5 ? 4 * p * p * p : 1 - Math.pow(2 - 2 * p, 3) / 2);
export const fract = (x: number): number => x - Math.floor(x);
export const hash = (s: number, k: number): number => fract(Math.sin(12.9898 * s + 78.233 * k) * 43758.5453);

/** How far a dot has moved to the next state (0 to 1), by the leaving state's transition. */
export function transitionBlend(kind: TransitionId, seed: number, p: number, t: number, row: number, distance: number, maxRadius: number): number {
  if (kind === 'radial') return clamp01((ease(p) * 1.3 - distance / maxRadius) / 0.12);
  if (kind === 'scatter') {
    const commit = 0.05 + 0.7 * seed;
    if (p >= commit + 0.15) return 1;
    const x = Math.min(1, p / (commit + 0.15));
    return Math.min(1, x * x + (x > 0.3 && Math.sin(22 * t + 200 * seed) > 0.3 ? 0.15 : 0));
  }
  const flavour = Math.floor(2.99 * seed);
  if (flavour === 0) {
    const commit = 0.08 + 0.84 * seed;
    if (p >= commit) return 1;
    return hash(seed, Math.floor(14 * t)) < 0.5 * Math.pow(p / commit, 3) ? 1 : 0;
  }
  if (flavour === 1) {
    const w = fract(Math.sin(127.1 * row + 311.7) * 43758.5453);
    const commit = 0.1 + 0.8 * w;
    if (p >= commit) return 1;
    const x = p / commit;
    const k = Math.floor(10 * t);
    if (hash(w, k) < 0.6 * x * x) return 1;
    return hash(seed, k + 7) < 0.3 * x * x * x ? 1 : 0;
  }
  const c = Math.min(1, p < 0.5 ? 0.2 * p : 0.1 + 1.8 * (p - 0.5));
  const commit = 0.05 + 0.9 * seed;
  if (c >= commit) return 1;
  return hash(seed, Math.floor(t * (8 + (20 * c) / commit))) < 0.65 * Math.pow(c / commit, 2) ? 1 : 0;
}
