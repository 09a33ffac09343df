/**
 * The split of the editor's centre pane between preview and timeline: the pane's height, the
 * timeline's height within its limits, and the splitter's drag, which sizes the timeline directly
 * while it moves and keeps the height when released.
 */

import { useEffect, useRef, useState, type PointerEvent as ReactPointerEvent } from 'react';
import { LAYOUT } from '../components/editorLayout';
import type { EditorMode } from '../engine/types';

export function useCentreSplit(mode: EditorMode | undefined) {
  const [centreHeight, setCentreHeight] = useState(0);
  const [timelineHeight, setTimelineHeight] = useState<number | null>(null);
  const centreRef = useRef<HTMLDivElement | null>(null);
  const timelineBoxRef = useRef<HTMLDivElement | null>(null);

  // The centre pane's height, for the splitter's limits.
  useEffect(() => {
    const element = centreRef.current;
    if (!element || typeof ResizeObserver !== 'function') return undefined;
    const observer = new ResizeObserver(() => setCentreHeight(element.clientHeight));
    observer.observe(element);
    setCentreHeight(element.clientHeight);
    return () => observer.disconnect();
  }, [mode]);

  const full = mode !== 'trim';
  const defaultTimeline = Math.max(LAYOUT.minTimeline, centreHeight * (full ? 0.55 : 0.5));
  const maxTimeline = Math.max(LAYOUT.minTimeline, centreHeight - LAYOUT.minPreview - LAYOUT.splitter);
  const shownTimeline = Math.min(maxTimeline, Math.max(LAYOUT.minTimeline, timelineHeight ?? defaultTimeline));

  const startSplitterDrag = (event: ReactPointerEvent<HTMLDivElement>) => {
    const startY = event.clientY;
    const startHeight = shownTimeline;
    let latest = startHeight;
    const move = (moveEvent: PointerEvent) => {
      latest = Math.min(maxTimeline, Math.max(LAYOUT.minTimeline, startHeight + (startY - moveEvent.clientY)));
      if (timelineBoxRef.current) timelineBoxRef.current.style.height = `${latest}px`;
    };
    const up = () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
      setTimelineHeight(latest);
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
  };

  return { centreRef, timelineBoxRef, shownTimeline, startSplitterDrag };
}
