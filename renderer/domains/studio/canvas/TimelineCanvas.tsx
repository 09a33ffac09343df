/** The timeline canvas component: builds the renderer and input handler once and feeds them. */

import { memo, useEffect, useRef, type MutableRefObject } from 'react';
import type { EditorProject, ToolType } from '../engine/types';
import { InteractionHandler, type InteractionCallbacks } from './InteractionHandler';
import { TimelineRendererEngine } from './TimelineRenderer';

export interface TimelineCanvasProps {
  project: EditorProject | null;
  activeTool: ToolType;
  callbacks: InteractionCallbacks;
  rendererRef?: MutableRefObject<TimelineRendererEngine | null>;
}

function TimelineCanvasView({ project, activeTool, callbacks, rendererRef }: TimelineCanvasProps) {
  const canvasRef = useRef<HTMLCanvasElement | null>(null);
  const parts = useRef<{ renderer: TimelineRendererEngine; handler: InteractionHandler } | null>(null);
  const callbacksRef = useRef(callbacks);
  callbacksRef.current = callbacks;

  useEffect(() => {
    const canvas = canvasRef.current;
    if (!canvas) return undefined;
    const renderer = new TimelineRendererEngine();
    const handler = new InteractionHandler(renderer, () => callbacksRef.current);
    parts.current = { renderer, handler };
    if (rendererRef) rendererRef.current = renderer;
    renderer.attach(canvas);
    const unbind = handler.bind(canvas);
    const parent = canvas.parentElement;
    let pending: number | null = null;
    const fit = () => {
      pending = null;
      if (parent) renderer.resize(parent.clientWidth, parent.clientHeight);
    };
    fit();
    const observer = typeof ResizeObserver === 'function' && parent
      ? new ResizeObserver(() => {
          if (pending === null) pending = requestAnimationFrame(fit);
        })
      : null;
    if (observer && parent) observer.observe(parent);
    return () => {
      unbind();
      observer?.disconnect();
      if (pending !== null) cancelAnimationFrame(pending);
      renderer.detach();
      parts.current = null;
      if (rendererRef) rendererRef.current = null;
    };
  }, [rendererRef]);

  useEffect(() => {
    parts.current?.renderer.setProject(project);
    parts.current?.handler.setProject(project);
  }, [project]);

  useEffect(() => {
    parts.current?.handler.setTool(activeTool);
  }, [activeTool]);

  return <canvas ref={canvasRef} data-testid="timeline-canvas" style={{ display: 'block', position: 'absolute', inset: 0 }} />;
}

export const TimelineCanvas = memo(
  TimelineCanvasView,
  (a, b) => a.project === b.project && a.activeTool === b.activeTool && a.rendererRef === b.rendererRef,
);
