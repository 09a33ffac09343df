/**
 * The animated dot-matrix decoration of the full-window screens: a grid of dots over a twinkling
 * star field, in which eight shapes light up one after another in a diagonal gradient while a
 * ripple runs out from the centre. Per-dot data lives in typed arrays built once per size; each
 * frame is painted into one reused pixel buffer and put on the canvas in a single call, so the
 * frame loop allocates nothing. Frames are capped at `fps` and none are drawn out of view.
 */

import { useEffect, useRef, type HTMLAttributes } from 'react';
import { frameDue, nextFrameDue, paintFrame, type FrameInputs } from './showcaseFrame';
import { createPixelBuffer, parseCanvasColour, type PixelBuffer } from './showcasePixels';
import { buildScene, type Scene } from './showcaseScene';

export interface MatrixShowcaseProps extends HTMLAttributes<HTMLDivElement> {
  dotSize?: number;
  dotSpacing?: number;
  fps?: number;
}

const DEFAULT_BACKGROUND: [number, number, number] = [0x8b, 0x5c, 0xf6];

/** The container's `--brand-solid-medium` as red, green and blue, read through the canvas's own colour parser. */
function backgroundOf(container: HTMLElement, ctx: CanvasRenderingContext2D): [number, number, number] {
  const text = getComputedStyle(container).getPropertyValue('--brand-solid-medium').trim();
  if (!text) return DEFAULT_BACKGROUND;
  ctx.fillStyle = '#8b5cf6';
  ctx.fillStyle = text;
  return parseCanvasColour(String(ctx.fillStyle)) ?? DEFAULT_BACKGROUND;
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
    // A canvas kept in memory: the whole frame is put each time, which on a canvas kept on the
    // graphics card (WebKitGTK's default) means converting and uploading every pixel inside the
    // frame callback, several times the cost of painting it.
    const ctx = canvas.getContext('2d', { desynchronized: true, alpha: true, willReadFrequently: true });
    if (!ctx) return;
    let scene: Scene;
    let buffer: PixelBuffer;
    const inputs: FrameInputs = {
      ratio: 1,
      dotSize,
      backgroundR: DEFAULT_BACKGROUND[0],
      backgroundG: DEFAULT_BACKGROUND[1],
      backgroundB: DEFAULT_BACKGROUND[2],
      point: { current: 0, next: 1, inTransition: false, transitionProgress: 0, holdProgress: 0 },
    };
    const setup = () => {
      const rect = container.getBoundingClientRect();
      const width = Math.max(0, Math.floor(rect.width));
      const height = Math.max(0, Math.floor(rect.height));
      const ratio = Math.min(2, window.devicePixelRatio || 1);
      canvas.width = Math.round(width * ratio);
      canvas.height = Math.round(height * ratio);
      canvas.style.width = `${width}px`;
      canvas.style.height = `${height}px`;
      inputs.ratio = canvas.width / Math.max(1, width);
      [inputs.backgroundR, inputs.backgroundG, inputs.backgroundB] = backgroundOf(container, ctx);
      scene = buildScene(width, height, dotSize, dotSpacing);
      buffer = createPixelBuffer(canvas.width, canvas.height, (w, h) => ctx.createImageData(w, h));
    };
    setup();
    if (startRef.current === null) startRef.current = performance.now();

    let visible = true;
    let due = Number.NEGATIVE_INFINITY;
    let frameRequest = 0;
    const interval = 1000 / fps;

    const frame = (now: number) => {
      frameRequest = requestAnimationFrame(frame);
      if (!visible || !frameDue(now, due)) return;
      due = nextFrameDue(now, due, interval);
      paintFrame(scene, buffer, (now - startRef.current!) / 1000, inputs);
      if (buffer.image) ctx.putImageData(buffer.image, 0, 0);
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
