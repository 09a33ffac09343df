/** The timeline's visible width, and the zoom that fits a project into it, set once per project. */

import { useCallback, useEffect, useRef, useState } from 'react';
import { fitZoom } from '../components/timeFormat';
import type { EditorProject } from '../engine/types';
import type { EditorActions } from '../store/editorActions';

export function useTimelineViewport(project: EditorProject | null, actions: EditorActions) {
  const [viewportWidth, setViewportWidth] = useState(0);
  const fitted = useRef(new Set<string>());
  const fit = fitZoom(viewportWidth, project?.timeline.duration ?? 0);

  useEffect(() => {
    if (!project || !(project.timeline.duration > 0) || !(viewportWidth > 0) || fitted.current.has(project.id)) return;
    fitted.current.add(project.id);
    actions.setView({ zoom: fit, scrollX: 0 });
  }, [project, viewportWidth, fit, actions]);

  const viewportObserver = useRef<ResizeObserver | null>(null);
  /** The callback ref of the timeline's viewport. */
  const viewportRef = useCallback((element: HTMLDivElement | null) => {
    viewportObserver.current?.disconnect();
    viewportObserver.current = null;
    if (!element || typeof ResizeObserver !== 'function') return;
    const observer = new ResizeObserver(() => setViewportWidth(element.clientWidth));
    observer.observe(element);
    viewportObserver.current = observer;
    setViewportWidth(element.clientWidth);
  }, []);

  return { viewportRef, fit };
}
