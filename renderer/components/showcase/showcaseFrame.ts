/**
 * One frame of the showcase, painted into the reused pixel buffer: the star field, then per dot
 * its glow and core when lit and its background square, displaced and enlarged by the ripple.
 * Reads only the scene's typed arrays and numbers; allocates nothing.
 */

import { fastSin, STATES, timelineAt, transitionBlend, type TimelinePoint } from './showcaseMath';
import type { Scene } from './showcaseScene';
import { blendDisc, blendRect, blendSquare, clearPixels, type PixelBuffer } from './showcasePixels';
import { pencilProgress } from './showcaseShapes';

/** Star tints, red, green and blue in turn: cool blue, warm white, violet. */
const STAR_TINTS = new Uint8Array([190, 210, 255, 255, 240, 220, 200, 180, 255]);
const STAR_CORE_R = 0xee;
const STAR_CORE_G = 0xf2;
const STAR_CORE_B = 0xff;
const PENCIL = STATES.findIndex((state) => state.shape === 'pencil');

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

function paintStars(buffer: PixelBuffer, stars: Scene['stars'], t: number, ratio: number): void {
  for (let i = 0; i < stars.count; i += 1) {
    const twinkle = fastSin(t * stars.speed[i]! + stars.phase[i]!);
    const a = stars.brightness[i]! * (0.4 + 0.6 * twinkle) + 0.12 * fastSin(0.15 * t + 3 * stars.phase[i]!);
    if (a < 0.03) continue;
    const x = stars.x[i]! * ratio;
    const y = stars.y[i]! * ratio;
    const size = stars.size[i]! * ratio;
    const tint = stars.tint[i]! * 3;
    const r = STAR_TINTS[tint]!;
    const g = STAR_TINTS[tint + 1]!;
    const b = STAR_TINTS[tint + 2]!;
    if (stars.bright[i]) {
      const bar = 0.4 * ratio;
      blendRect(buffer, x - 2 * size, y - bar, x + 2 * size, y + bar, r, g, b, 0.25 * a);
      blendRect(buffer, x - bar, y - 2 * size, x + bar, y + 2 * size, r, g, b, 0.25 * a);
      blendDisc(buffer, x, y, 2.5 * size, r, g, b, 0.12 * a);
      blendDisc(buffer, x, y, 0.7 * size, STAR_CORE_R, STAR_CORE_G, STAR_CORE_B, a);
    } else {
      blendSquare(buffer, x, y, size, r, g, b, a);
    }
  }
}

/** The light of state `s` at dot `i`; the pencil's mask holds arrival progress, compared with the stroke's. */
function lightOf(scene: Scene, s: number, i: number, stroke: number): number {
  const mask = scene.masks[s]![i]!;
  if (s !== PENCIL) return mask;
  return mask <= stroke ? 1 : 0;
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
  const nextIsPencil = next === PENCIL;
  const phase = (t % 6) / 6;
  const maxRadius = scene.maxRadius;
  const waveRadius = phase * maxRadius * 1.5;
  const waveWidth = 0.12 * maxRadius;
  const pulseBase = 1.5 * t;
  const { x: xs, y: ys, distance: distances, dirX, dirY, speed, phase: phases, base, seed, row, rgb } = scene;
  const glowBase = 2.2 * dotSize;
  for (let i = 0; i < count; i += 1) {
    const distance = distances[i]!;
    const off = (distance - waveRadius) / waveWidth;
    const wave = Math.exp(-4 * off * off);
    const enlarge = 1 + 0.5 * wave;
    const x = (xs[i]! + dirX[i]! * 8 * wave) * ratio;
    const y = (ys[i]! + dirY[i]! * 8 * wave) * ratio;
    const flicker = 0.7 + 0.3 * fastSin(t * speed[i]! * 2.5 + phases[i]!);
    let light = lightOf(scene, current, i, stroke);
    if (inTransition) {
      const blend = transitionBlend(leave, seed[i]!, transitionProgress, t, row[i]!, distance, maxRadius);
      light = light * (1 - blend) + lightOf(scene, next, i, nextIsPencil ? pencilProgress(blend) : 0) * blend;
    }
    const baseOpacity = base[i]!;
    if (light > 0.001) {
      const pulse = 0.92 + 0.08 * fastSin(pulseBase + 0.02 * distance);
      const at = i * 3;
      const r = rgb[at]!;
      const g = rgb[at + 1]!;
      const b = rgb[at + 2]!;
      blendSquare(buffer, x, y, 1.6 * (glowBase + 0.3 * dotSize * enlarge) * ratio, r, g, b, 0.18 * flicker * pulse * light);
      const core = (baseOpacity + 0.7) * flicker * light;
      blendSquare(buffer, x, y, 1.8 * dotSize * enlarge * ratio, r, g, b, core > 1 ? 1 : core);
    }
    blendSquare(buffer, x, y, dotSize * enlarge * ratio, backgroundR, backgroundG, backgroundB, baseOpacity * flicker * (1 + 0.5 * wave) * (1 - 0.85 * light));
  }
}
