/**
 * The animated dot-matrix decoration of the full-window screens: a grid of dots over a twinkling
 * star field, in which eight shapes light up one after another in a diagonal gradient while a
 * ripple runs out from the centre. Per-dot data lives in typed arrays built once per size, the
 * colours are made once per grid, and the frame loop allocates nothing; frames are capped at
 * `fps` and none are drawn while the canvas is out of view.
 */

import { useEffect, useRef, type HTMLAttributes } from 'react';
import { cellColour, dotSeed, fastSin, STATES, timelineAt, transitionBlend, type ShapeId, type TimelinePoint } from './showcaseMath';
import { diamond, film, logo, pencilArrival, pencilProgress, play, star, upscale } from './showcaseShapes';

export interface MatrixShowcaseProps extends HTMLAttributes<HTMLDivElement> {
  dotSize?: number;
  dotSpacing?: number;
  fps?: number;
}

const STAR_TINTS = ['rgb(190,210,255)', 'rgb(255,240,220)', 'rgb(200,180,255)'];
const STAR_CORE = '#eef2ff';
const ON_THRESHOLD = 0.3;

/** The word mask, one pixel per dot; shared by every showcase on the page (the last set-up wins). */
const textMask = { cols: 0, rows: 0, cells: new Uint8Array(0) };

function buildTextMask(cols: number, rows: number): void {
  textMask.cols = cols;
  textMask.rows = rows;
  textMask.cells = new Uint8Array(cols * rows);
  if (typeof document === 'undefined' || cols === 0 || rows === 0) return;
  const canvas = document.createElement('canvas');
  canvas.width = cols;
  canvas.height = rows;
  const context = canvas.getContext('2d');
  if (!context) return;
  context.fillStyle = '#fff';
  context.textAlign = 'center';
  context.textBaseline = 'middle';
  context.font = `italic bold ${0.38 * Math.min(cols, rows)}px "EB Garamond", serif`;
  context.fillText('Tavro', cols / 2, rows / 2);
  const pixels = context.getImageData(0, 0, cols, rows).data;
  for (let i = 0; i < cols * rows; i += 1) textMask.cells[i] = pixels[i * 4 + 3]! > 80 ? 1 : 0;
}

type StaticShape = Exclude<ShapeId, 'pencil' | 'text'>;
const SHAPE_FUNCTIONS: Record<StaticShape, (dx: number, dy: number, S: number) => number> = { star, logo, upscale, film, play, diamond };

/** Everything derived from one size of the container. */
interface Scene {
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
  colours: string[];
  /** One mask per state (the pencil's holds its arrival map), values 0 or 1. */
  masks: Float32Array[];
  maxRadius: number;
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

function buildScene(width: number, height: number, dotSize: number, dotSpacing: number): Scene {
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
    colours: new Array<string>(count),
    masks: STATES.map(() => new Float32Array(count)),
    maxRadius: Math.hypot(cx, cy) || 1,
    stars: buildStars(width, height),
  };
  buildTextMask(count === 0 ? 0 : cols, count === 0 ? 0 : rows);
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
      scene.colours[i] = cellColour(c, r, cols, rows);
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

function drawStars(ctx: CanvasRenderingContext2D, stars: Scene['stars'], t: number): void {
  for (let i = 0; i < stars.count; i += 1) {
    const twinkle = fastSin(t * stars.speed[i]! + stars.phase[i]!);
    const a = stars.brightness[i]! * (0.4 + 0.6 * twinkle) + 0.12 * fastSin(0.15 * t + 3 * stars.phase[i]!);
    if (a < 0.03) continue;
    const x = stars.x[i]!;
    const y = stars.y[i]!;
    const size = stars.size[i]!;
    ctx.fillStyle = STAR_TINTS[stars.tint[i]!]!;
    if (stars.bright[i]) {
      ctx.globalAlpha = 0.25 * a;
      ctx.fillRect(x - 2 * size, y - 0.4, 4 * size, 0.8);
      ctx.fillRect(x - 0.4, y - 2 * size, 0.8, 4 * size);
      ctx.globalAlpha = 0.12 * a;
      ctx.beginPath();
      ctx.arc(x, y, 2.5 * size, 0, 2 * Math.PI);
      ctx.fill();
      ctx.globalAlpha = Math.min(1, a);
      ctx.fillStyle = STAR_CORE;
      ctx.beginPath();
      ctx.arc(x, y, 0.7 * size, 0, 2 * Math.PI);
      ctx.fill();
    } else {
      ctx.globalAlpha = Math.min(1, a);
      ctx.fillRect(x - size / 2, y - size / 2, size, size);
    }
  }
}

/** The light of state `s` at dot `i`; the pencil's depends on the stroke's progress. */
function maskAt(scene: Scene, s: number, i: number, progress: number): number {
  const mask = scene.masks[s]![i]!;
  if (STATES[s]!.shape !== 'pencil') return mask;
  return mask <= pencilProgress(progress) ? 1 : 0;
}

export function MatrixShowcase({ dotSize = 1, dotSpacing = 6, fps = 30, style, ...rest }: MatrixShowcaseProps) {
  const containerRef = useRef<HTMLDivElement>(null);
  const canvasRef = useRef<HTMLCanvasElement>(null);
  // The timeline survives resizes and new set-ups of the same mount.
  const startRef = useRef<number | null>(null);

  useEffect(() => {
    const container = containerRef.current;
    const canvas = canvasRef.current;
    if (!container || !canvas) return;
    const ctx = canvas.getContext('2d', { desynchronized: true, alpha: true });
    if (!ctx) return;
    let scene: Scene;
    let background = '#8b5cf6';
    const setup = () => {
      const rect = container.getBoundingClientRect();
      const width = Math.max(0, Math.floor(rect.width));
      const height = Math.max(0, Math.floor(rect.height));
      const ratio = Math.min(2, window.devicePixelRatio || 1);
      canvas.width = Math.round(width * ratio);
      canvas.height = Math.round(height * ratio);
      canvas.style.width = `${width}px`;
      canvas.style.height = `${height}px`;
      ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
      background = getComputedStyle(container).getPropertyValue('--brand-solid-medium').trim() || '#8b5cf6';
      scene = buildScene(width, height, dotSize, dotSpacing);
    };
    setup();
    if (startRef.current === null) startRef.current = performance.now();

    let visible = true;
    let last = Number.NEGATIVE_INFINITY;
    let frameRequest = 0;
    const point: TimelinePoint = { current: 0, next: 1, inTransition: false, transitionProgress: 0, holdProgress: 0 };
    const interval = 1000 / fps;

    const frame = (now: number) => {
      frameRequest = requestAnimationFrame(frame);
      if (!visible || now - last < interval) return;
      last = now;
      const t = (now - startRef.current!) / 1000;
      const { width, height, count } = scene;
      ctx.clearRect(0, 0, width, height);
      if (count === 0) return;
      drawStars(ctx, scene.stars, t);
      timelineAt(t, point);
      const current = point.current;
      const next = point.next;
      const leave = STATES[current]!.leave;
      const progress = point.inTransition ? 1 : point.holdProgress;
      const phase = (t % 6) / 6;
      const waveRadius = phase * scene.maxRadius * 1.5;
      const waveWidth = 0.12 * scene.maxRadius;
      const pulseBase = 1.5 * t;
      for (let i = 0; i < count; i += 1) {
        const distance = scene.distance[i]!;
        const off = Math.abs(distance - waveRadius) / waveWidth;
        const wave = Math.exp(-4 * off * off);
        const enlarge = 1 + 0.5 * wave;
        const x = scene.x[i]! + scene.dirX[i]! * 8 * wave;
        const y = scene.y[i]! + scene.dirY[i]! * 8 * wave;
        const flicker = 0.7 + 0.3 * fastSin(t * scene.speed[i]! * 2.5 + scene.phase[i]!);
        let light = maskAt(scene, current, i, progress);
        if (point.inTransition) {
          const blend = transitionBlend(leave, scene.seed[i]!, point.transitionProgress, t, scene.row[i]!, distance, scene.maxRadius);
          light = light * (1 - blend) + maskAt(scene, next, i, blend) * blend;
        }
        if (light > 0.001) {
          const pulse = 0.92 + 0.08 * fastSin(pulseBase + 0.02 * distance);
          ctx.fillStyle = scene.colours[i]!;
          const glow = 1.6 * (2.2 * dotSize + 0.3 * dotSize * enlarge);
          ctx.globalAlpha = 0.18 * flicker * pulse * light;
          ctx.fillRect(x - glow / 2, y - glow / 2, glow, glow);
          const core = 1.8 * dotSize * enlarge;
          ctx.globalAlpha = Math.min(1, (scene.base[i]! + 0.7) * flicker * light);
          ctx.fillRect(x - core / 2, y - core / 2, core, core);
        }
        const side = dotSize * enlarge;
        ctx.fillStyle = background;
        ctx.globalAlpha = scene.base[i]! * flicker * (1 + 0.5 * wave) * (1 - 0.85 * light);
        ctx.fillRect(x - side / 2, y - side / 2, side, side);
      }
      ctx.globalAlpha = 1;
    };
    frameRequest = requestAnimationFrame(frame);

    const observer =
      typeof IntersectionObserver === 'undefined'
        ? null
        : new IntersectionObserver((entries) => {
            for (const entry of entries) visible = entry.isIntersecting;
          }, { threshold: 0.01 });
    observer?.observe(container);
    const onResize = () => setup();
    window.addEventListener('resize', onResize);
    return () => {
      cancelAnimationFrame(frameRequest);
      observer?.disconnect();
      window.removeEventListener('resize', onResize);
    };
  }, [dotSize, dotSpacing, fps]);

  return (
    <div ref={containerRef} style={{ display: 'flex', flex: 1, position: 'relative', overflow: 'hidden', ...style }} {...rest}>
      <canvas ref={canvasRef} style={{ position: 'absolute', inset: 0, pointerEvents: 'none' }} />
    </div>
  );
}
