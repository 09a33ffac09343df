/** The showcase's shapes, evaluated at a point relative to the centre with shape scale S. */

import { ease, smoothstep } from './showcaseMath';

const QUARTER = Math.PI / 2;

/** The four-fold angle term: 0 on the diagonals' bisectors, 1 on the axes and diagonals' edges. */
function angleTerm(dx: number, dy: number): number {
  let a = Math.atan2(dy, dx) % QUARTER;
  if (a < 0) a += QUARTER;
  return Math.abs(a - Math.PI / 4) / (Math.PI / 4);
}

const softBox = (dx: number, dy: number, w: number, h: number, f: number) => 1 - smoothstep(0, f, Math.max(Math.abs(dx) - w, Math.abs(dy) - h));
const softCircle = (dx: number, dy: number, r: number) => 1 - smoothstep(0, 0.3 * r, Math.hypot(dx, dy) - r);

function segmentDistance(px: number, py: number, ax: number, ay: number, bx: number, by: number): number {
  const vx = bx - ax;
  const vy = by - ay;
  const length2 = vx * vx + vy * vy;
  const k = length2 === 0 ? 0 : Math.max(0, Math.min(1, ((px - ax) * vx + (py - ay) * vy) / length2));
  return Math.hypot(px - (ax + k * vx), py - (ay + k * vy));
}

function softLine(px: number, py: number, ax: number, ay: number, bx: number, by: number, thickness: number): number {
  if (ax === bx && ay === by) return 0;
  return 1 - smoothstep(0, thickness, segmentDistance(px, py, ax, ay, bx, by));
}

export function star(dx: number, dy: number, S: number): number {
  const edge = 0.22 * S + 0.78 * S * Math.pow(angleTerm(dx, dy), 1.8);
  return 1 - smoothstep(0, 0.08 * S, Math.hypot(dx, dy) - edge);
}

export function diamond(dx: number, dy: number, S: number): number {
  return 1 - smoothstep(0, 0.08 * S, Math.abs(dx) + Math.abs(dy) - S);
}

export function film(dx: number, dy: number, S: number): number {
  const width = 1.4 * S;
  const height = 1.1 * S;
  const hw = width / 2;
  const hh = height / 2;
  const b = 0.06 * width;
  let v = Math.max(0, softBox(dx, dy, hw, hh, b) - 0.85 * softBox(dx, dy, hw - 2 * b, hh - 2 * b, b / 2));
  const r = 0.025 * width;
  for (let i = 0; i < 5; i += 1) {
    const y = -hh + (height / 6) * (i + 0.5) + (height / 6) * 0.25;
    v = Math.max(v, softCircle(dx - (hw - 0.8 * b), dy - y, r), softCircle(dx + (hw - 0.8 * b), dy - y, r));
  }
  return v;
}

function edgeDistance(px: number, py: number, S: number): number {
  const ax = -0.5 * S, ay = -0.7 * S, bx = -0.5 * S, by = 0.7 * S, cx = 0.7 * S, cy = 0;
  return Math.min(segmentDistance(px, py, ax, ay, bx, by), segmentDistance(px, py, bx, by, cx, cy), segmentDistance(px, py, cx, cy, ax, ay));
}

export function play(dx: number, dy: number, S: number): number {
  // Inside the triangle (−0.5S, −0.7S), (−0.5S, 0.7S), (0.7S, 0): right of the left edge and under both slanted ones.
  const inside = dx >= -0.5 * S && Math.abs(dy) <= 0.7 * S * ((0.7 * S - dx) / (1.2 * S));
  if (inside) return 1;
  return 1 - smoothstep(0, 0.08 * S, edgeDistance(dx, dy, S));
}

export function upscale(dx: number, dy: number, S: number): number {
  const s = 0.25 * S;
  const l = 0.5 * S;
  const b = 0.05 * S;
  const arm = 0.15 * S;
  let v = Math.max(0, softBox(dx, dy, s, s, b) - 0.85 * softBox(dx, dy, s - 2 * b, s - 2 * b, b / 2));
  for (const sx of [-1, 1]) {
    for (const sy of [-1, 1]) {
      const cx = sx * l;
      const cy = sy * l;
      const bracket = Math.max(softLine(dx, dy, cx, cy, cx - sx * arm, cy, b), softLine(dx, dy, cx, cy, cx, cy - sy * arm, b));
      const diagonal = softLine(dx, dy, sx * 0.8 * s, sy * 0.8 * s, sx * 0.7 * l, sy * 0.7 * l, 0.7 * b);
      v = Math.max(v, bracket, diagonal);
    }
  }
  return Math.min(1, v);
}

export function logo(dx: number, dy: number, S: number): number {
  const R = 0.95 * S;
  const half = 0.42 * R;
  const corner = 0.32 * half;
  const qx = Math.max(Math.abs(dx) - (half - corner), 0);
  const qy = Math.max(Math.abs(dy) - (half - corner), 0);
  if (Math.hypot(qx, qy) > corner) return 0;
  const d = Math.hypot(dx, dy);
  if (d < 0.08 * R + 0.3 * R * Math.pow(angleTerm(dx, dy), 1.6)) return 1;
  return Math.abs(d - 0.28 * R) < 0.018 * R ? 1 : 0;
}

const PENCIL_SEGMENTS: ReadonlyArray<ReadonlyArray<[number, number]>> = [
  [
    [-0.95, 3.2],
    [-0.45, -0.72],
    [0.05, 0.68],
    [0.48, -0.38],
  ],
  [
    [0.48, -0.38],
    [0.68, 0.58],
    [0.88, -0.22],
    [1.0, 0.3],
  ],
];

function bezier(points: ReadonlyArray<[number, number]>, t: number, axis: 0 | 1): number {
  const u = 1 - t;
  return u * u * u * points[0]![axis] + 3 * u * u * t * points[1]![axis] + 3 * u * t * t * points[2]![axis] + t * t * t * points[3]![axis];
}

/**
 * The pencil stroke as an arrival map: for every dot, the eased progress from which a stroke
 * sample covers it (Infinity when none ever does). The stroke at progress p covers the dots
 * whose arrival is at most ease(p).
 */
export function pencilArrival(
  xs: Float32Array,
  ys: Float32Array,
  cols: number,
  rows: number,
  pitch: number,
  centreX: number,
  centreY: number,
  S: number,
  out: Float32Array,
): void {
  out.fill(Number.POSITIVE_INFINITY);
  const k = 1.6 * S;
  const base = 0.3 * k;
  for (let j = 0; j < 2; j += 1) {
    const segment = PENCIL_SEGMENTS[j]!;
    for (let i = 0; i <= 200; i += 1) {
      const t = i / 200;
      const taper = t < 0.08 ? t / 0.08 : t > 0.92 ? (1 - t) / 0.08 : 1;
      const radius = base * (0.35 + 0.65 * Math.sin(Math.PI * t)) * Math.min(1, taper);
      if (radius <= 0) continue;
      const sx = centreX + bezier(segment, t, 0) * k;
      const sy = centreY + bezier(segment, t, 1) * k;
      // Segment j draws sample i once (e − 0.5j)·2 reaches i/200 (samples 0 and 1 with the first step).
      const arrival = 0.5 * j + Math.max(i, 1) / 400;
      const c0 = Math.max(0, Math.floor((sx - radius) / pitch));
      const c1 = Math.min(cols - 1, Math.ceil((sx + radius) / pitch));
      const r0 = Math.max(0, Math.floor((sy - radius) / pitch));
      const r1 = Math.min(rows - 1, Math.ceil((sy + radius) / pitch));
      for (let r = r0; r <= r1; r += 1) {
        for (let c = c0; c <= c1; c += 1) {
          const index = r * cols + c;
          if (out[index]! <= arrival) continue;
          const ddx = xs[index]! - sx;
          const ddy = ys[index]! - sy;
          if (ddx * ddx + ddy * ddy < radius * radius) out[index] = arrival;
        }
      }
    }
  }
}

export const pencilProgress = (p: number): number => ease(Math.max(0, Math.min(1, p)));
