/**
 * One frame of the showcase, painted into the reused pixel buffer: the star field, then per dot
 * its glow and core when lit and its background square, displaced and enlarged by the ripple.
 * Reads only the scene's typed arrays and numbers; allocates nothing.
 */

import { fastSin, STATES, timelineAt, type TimelinePoint, type TransitionId } from './showcaseMath';
import { BLEND_MAX_RADIUS as MAX_RADIUS, BLEND_PROGRESS as PROGRESS, BLEND_RESULT as RESULT, BLEND_TIME as TIME, type Scene } from './showcaseScene';
import { ALPHA, BLUE, clearPixels, CX, CY, GREEN, paintDisc, paintRect, RADIUS, RED, X0, X1, Y0, Y1, type PixelBuffer } from './showcasePixels';
import { pencilProgress } from './showcaseShapes';

/** Star tints, red, green and blue in turn: cool blue, warm white, violet. */
const STAR_TINTS = new Uint8Array([190, 210, 255, 255, 240, 220, 200, 180, 255]);
const STAR_CORE_R = 0xee;
const STAR_CORE_G = 0xf2;
const STAR_CORE_B = 0xff;
const PENCIL = STATES.findIndex((state) => state.shape === 'pencil');

/**
 * How far dot `i` has moved to the next state (0 to 1) by the leaving state's transition, with
 * the progress, time and radius of the scene's `blend`; the result goes to its RESULT slot. The
 * same arithmetic as `transitionBlend`, reading the dot's seed, row and distance from the scene.
 */
export function blendDotInto(kind: TransitionId, scene: Scene, i: number): void {
  // The helpers (ease, clamp, hash, fract) are written out here, so that no call boxes a number.
  const blend = scene.blend;
  const p = blend[PROGRESS]!;
  const t = blend[TIME]!;
  const seed = scene.seed[i]!;
  let value: number;
  if (kind === 'radial') {
    const eased = p < 0.5 ? 4 * p * p * p : 1 - ((2 - 2 * p) * (2 - 2 * p) * (2 - 2 * p)) / 2;
    const front = (eased * 1.3 - scene.distance[i]! / blend[MAX_RADIUS]!) / 0.12;
    value = front < 0 ? 0 : front > 1 ? 1 : front;
  } else if (kind === 'scatter') {
    const commit = 0.05 + 0.7 * seed;
    if (p >= commit + 0.15) value = 1;
    else {
      const x = Math.min(1, p / (commit + 0.15));
      value = Math.min(1, x * x + (x > 0.3 && Math.sin(22 * t + 200 * seed) > 0.3 ? 0.15 : 0));
    }
  } else {
    const flavour = Math.floor(2.99 * seed);
    let h: number;
    if (flavour === 0) {
      const commit = 0.08 + 0.84 * seed;
      if (p >= commit) value = 1;
      else {
        const x = p / commit;
        h = Math.sin(12.9898 * seed + 78.233 * Math.floor(14 * t)) * 43758.5453;
        value = h - Math.floor(h) < 0.5 * x * x * x ? 1 : 0;
      }
    } else if (flavour === 1) {
      const wRaw = Math.sin(127.1 * scene.row[i]! + 311.7) * 43758.5453;
      const w = wRaw - Math.floor(wRaw);
      const commit = 0.1 + 0.8 * w;
      if (p >= commit) value = 1;
      else {
        const x = p / commit;
        const k = Math.floor(10 * t);
        h = Math.sin(12.9898 * w + 78.233 * k) * 43758.5453;
        if (h - Math.floor(h) < 0.6 * x * x) value = 1;
        else {
          h = Math.sin(12.9898 * seed + 78.233 * (k + 7)) * 43758.5453;
          value = h - Math.floor(h) < 0.3 * x * x * x ? 1 : 0;
        }
      }
    } else {
      const c = Math.min(1, p < 0.5 ? 0.2 * p : 0.1 + 1.8 * (p - 0.5));
      const commit = 0.05 + 0.9 * seed;
      if (c >= commit) value = 1;
      else {
        const x = c / commit;
        h = Math.sin(12.9898 * seed + 78.233 * Math.floor(t * (8 + 20 * x))) * 43758.5453;
        value = h - Math.floor(h) < 0.65 * x * x ? 1 : 0;
      }
    }
  }
  blend[RESULT] = value;
}

/** Sets the transition inputs that `blendDotInto` reads (tests; the frame sets them itself). */
export function setBlendInputs(scene: Scene, progress: number, t: number, maxRadius: number): void {
  scene.blend[PROGRESS] = progress;
  scene.blend[TIME] = t;
  scene.blend[MAX_RADIUS] = maxRadius;
}

export const lastBlend = (scene: Scene): number => scene.blend[RESULT]!;

/*
 * Frames keep to a schedule of one per interval, taken a little early rather than a whole display
 * refresh late: on a 60 Hz display a strict "at least 33.3 ms since the last frame" waits for
 * every third refresh whenever two refreshes measure 33.2 ms, and a cap of 30 then draws about 20.
 */
const FRAME_SLACK_MS = 2;

/** Whether a frame is due at `now` (ms) on the schedule `due`. */
export const frameDue = (now: number, due: number): boolean => now >= due - FRAME_SLACK_MS;

/** The next frame's time after one drawn at `now`; after a stall (or while out of view) the schedule starts afresh. */
export function nextFrameDue(now: number, due: number, interval: number): number {
  const next = due + interval;
  return next < now ? now + interval : next;
}

/** What a frame needs beyond the scene; one object per mounted showcase, filled in place. */
export interface FrameInputs {
  /** Device pixels per CSS pixel. */
  ratio: number;
  dotSize: number;
  backgroundR: number;
  backgroundG: number;
  backgroundB: number;
  point: TimelinePoint;
}

/** Sets the shape block's colour and opacity (numbers go through the typed array, never boxed). */
function colour(shape: Float64Array, r: number, g: number, b: number, alpha: number): void {
  shape[RED] = r;
  shape[GREEN] = g;
  shape[BLUE] = b;
  shape[ALPHA] = alpha;
}

/** Paints the square of side `side` centred on (x, y) in the colour set last. */
function square(buffer: PixelBuffer, x: number, y: number, side: number): void {
  const shape = buffer.shape;
  const half = side / 2;
  shape[X0] = x - half;
  shape[Y0] = y - half;
  shape[X1] = x + half;
  shape[Y1] = y + half;
  paintRect(buffer);
}

function paintStars(buffer: PixelBuffer, stars: Scene['stars'], t: number, ratio: number): void {
  const shape = buffer.shape;
  for (let i = 0; i < stars.count; i += 1) {
    const twinkle = fastSin(t * stars.speed[i]! + stars.phase[i]!);
    const a = stars.brightness[i]! * (0.4 + 0.6 * twinkle) + 0.12 * fastSin(0.15 * t + 3 * stars.phase[i]!);
    if (a < 0.03) continue;
    const x = stars.x[i]! * ratio;
    const y = stars.y[i]! * ratio;
    const size = stars.size[i]! * ratio;
    const tint = stars.tint[i]! * 3;
    colour(shape, STAR_TINTS[tint]!, STAR_TINTS[tint + 1]!, STAR_TINTS[tint + 2]!, stars.bright[i] ? 0.25 * a : a);
    if (stars.bright[i]) {
      const bar = 0.4 * ratio;
      shape[X0] = x - 2 * size;
      shape[Y0] = y - bar;
      shape[X1] = x + 2 * size;
      shape[Y1] = y + bar;
      paintRect(buffer);
      shape[X0] = x - bar;
      shape[Y0] = y - 2 * size;
      shape[X1] = x + bar;
      shape[Y1] = y + 2 * size;
      paintRect(buffer);
      shape[ALPHA] = 0.12 * a;
      shape[CX] = x;
      shape[CY] = y;
      shape[RADIUS] = 2.5 * size;
      paintDisc(buffer);
      colour(shape, STAR_CORE_R, STAR_CORE_G, STAR_CORE_B, a);
      shape[RADIUS] = 0.7 * size;
      paintDisc(buffer);
    } else {
      square(buffer, x, y, size);
    }
  }
}

/** Paints the frame at `t` seconds into `buffer` (which the caller then puts on the canvas). */
export function paintFrame(scene: Scene, buffer: PixelBuffer, t: number, inputs: FrameInputs): void {
  clearPixels(buffer);
  const { count } = scene;
  if (count === 0 || !buffer.image) return;
  const { ratio, dotSize, backgroundR, backgroundG, backgroundB, point } = inputs;
  paintStars(buffer, scene.stars, t, ratio);
  timelineAt(t, point);
  const current = point.current;
  const next = point.next;
  const inTransition = point.inTransition;
  const transitionProgress = point.transitionProgress;
  const leave = STATES[current]!.leave;
  const stroke = pencilProgress(inTransition ? 1 : point.holdProgress);
  // The pencil's mask holds each dot's arrival progress, lit once the stroke has passed it.
  const currentMask = scene.masks[current]!;
  const nextMask = scene.masks[next]!;
  const currentIsPencil = current === PENCIL;
  const nextIsPencil = next === PENCIL;
  const phase = (t % 6) / 6;
  const maxRadius = scene.maxRadius;
  const waveRadius = phase * maxRadius * 1.5;
  const waveWidth = 0.12 * maxRadius;
  const pulseBase = 1.5 * t;
  const { x: xs, y: ys, distance: distances, dirX, dirY, speed, phase: phases, base, rgb, blend: registers } = scene;
  const shape = buffer.shape;
  registers[PROGRESS] = transitionProgress;
  registers[TIME] = t;
  registers[MAX_RADIUS] = maxRadius;
  const glowBase = 2.2 * dotSize;
  for (let i = 0; i < count; i += 1) {
    const distance = distances[i]!;
    const off = (distance - waveRadius) / waveWidth;
    // Beyond three widths from the front the wave is below 1e-15: no need to ask for it.
    const wave = off > 3 || off < -3 ? 0 : Math.exp(-4 * off * off);
    const enlarge = 1 + 0.5 * wave;
    const x = (xs[i]! + dirX[i]! * 8 * wave) * ratio;
    const y = (ys[i]! + dirY[i]! * 8 * wave) * ratio;
    const flicker = 0.7 + 0.3 * fastSin(t * speed[i]! * 2.5 + phases[i]!);
    let light = currentMask[i]!;
    if (currentIsPencil) light = light <= stroke ? 1 : 0;
    if (inTransition) {
      blendDotInto(leave, scene, i);
      const blend = registers[RESULT]!;
      let arriving = nextMask[i]!;
      if (nextIsPencil) {
        // The stroke's eased progress at `blend` (which is already within [0, 1]).
        const eased = blend < 0.5 ? 4 * blend * blend * blend : 1 - ((2 - 2 * blend) * (2 - 2 * blend) * (2 - 2 * blend)) / 2;
        arriving = arriving <= eased ? 1 : 0;
      }
      light = light * (1 - blend) + arriving * blend;
    }
    const baseOpacity = base[i]!;
    if (light > 0.001) {
      const pulse = 0.92 + 0.08 * fastSin(pulseBase + 0.02 * distance);
      const at = i * 3;
      colour(shape, rgb[at]!, rgb[at + 1]!, rgb[at + 2]!, 0.18 * flicker * pulse * light);
      square(buffer, x, y, 1.6 * (glowBase + 0.3 * dotSize * enlarge) * ratio);
      const core = (baseOpacity + 0.7) * flicker * light;
      shape[ALPHA] = core > 1 ? 1 : core;
      square(buffer, x, y, 1.8 * dotSize * enlarge * ratio);
    }
    colour(shape, backgroundR, backgroundG, backgroundB, baseOpacity * flicker * (1 + 0.5 * wave) * (1 - 0.85 * light));
    square(buffer, x, y, dotSize * enlarge * ratio);
  }
}
