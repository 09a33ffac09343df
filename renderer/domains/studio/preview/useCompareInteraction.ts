/** Zoom and pan of the A/B compare view. */

import { useCallback, useRef, useState, type KeyboardEvent, type PointerEvent, type WheelEvent } from 'react';

export const MIN_COMPARE_ZOOM = 0.5;
export const MAX_COMPARE_ZOOM = 6;
const STEP = 0.25;
const ARROW_STEP = 24;

const round2 = (value: number) => Math.round(value * 100) / 100;

export function zoomIn(zoom: number): number {
  return Math.min(MAX_COMPARE_ZOOM, round2(zoom + STEP));
}

export function zoomOut(zoom: number): number {
  return Math.max(MIN_COMPARE_ZOOM, round2(zoom - STEP));
}

export function useCompareInteraction({ enabled }: { enabled: boolean }) {
  const [compareZoom, setZoom] = useState(1);
  const [comparePan, setPan] = useState({ x: 0, y: 0 });
  const [isPanningCompare, setPanning] = useState(false);
  const pan = useRef<{ pointerId: number; startX: number; startY: number; origin: { x: number; y: number } } | null>(null);
  const canPanCompare = enabled && compareZoom > 1;

  const resetCompareView = useCallback(() => {
    setZoom(1);
    setPan({ x: 0, y: 0 });
    setPanning(false);
    pan.current = null;
  }, []);
  const handleCompareZoomIn = () => {
    if (enabled) setZoom(zoomIn);
  };
  const handleCompareZoomOut = () => {
    if (!enabled) return;
    setZoom((zoom) => {
      const next = zoomOut(zoom);
      if (next <= 1) setPan({ x: 0, y: 0 });
      return next;
    });
  };
  const handleCompareWheel = (event: WheelEvent) => {
    if (!enabled) return;
    event.preventDefault();
    if (event.deltaY < 0) handleCompareZoomIn();
    else handleCompareZoomOut();
  };
  const handleComparePointerDown = (event: PointerEvent<HTMLElement>) => {
    if (!enabled || event.button !== 0 || !canPanCompare) return;
    if ((event.target as HTMLElement).closest?.('[data-pan-ignore="true"]')) return;
    pan.current = { pointerId: event.pointerId, startX: event.clientX, startY: event.clientY, origin: comparePan };
    setPanning(true);
    event.currentTarget.setPointerCapture?.(event.pointerId);
  };
  const handleComparePointerMove = (event: PointerEvent<HTMLElement>) => {
    const active = pan.current;
    if (!active || active.pointerId !== event.pointerId) return;
    setPan({ x: Math.round(active.origin.x + event.clientX - active.startX), y: Math.round(active.origin.y + event.clientY - active.startY) });
  };
  const handleComparePointerEnd = (event: PointerEvent<HTMLElement>) => {
    const active = pan.current;
    if (!active || active.pointerId !== event.pointerId) return;
    pan.current = null;
    setPanning(false);
    try {
      event.currentTarget.releasePointerCapture?.(event.pointerId);
    } catch {
      // already released
    }
  };
  const handleCompareKeyDown = (event: KeyboardEvent) => {
    if (!enabled) return;
    const moves: Record<string, [number, number]> = { ArrowLeft: [-ARROW_STEP, 0], ArrowRight: [ARROW_STEP, 0], ArrowUp: [0, -ARROW_STEP], ArrowDown: [0, ARROW_STEP] };
    if (event.key === '+' || event.key === '=') handleCompareZoomIn();
    else if (event.key === '-') handleCompareZoomOut();
    else if (event.key === '0') resetCompareView();
    else if (moves[event.key]) {
      if (compareZoom > 1) setPan((current) => ({ x: current.x + moves[event.key]![0], y: current.y + moves[event.key]![1] }));
    } else return;
    event.preventDefault();
  };
  return {
    compareZoom,
    comparePan,
    displayPan: compareZoom <= 1 ? { x: 0, y: 0 } : comparePan,
    isPanningCompare,
    canPanCompare,
    minZoom: MIN_COMPARE_ZOOM,
    maxZoom: MAX_COMPARE_ZOOM,
    resetCompareView,
    handleCompareZoomIn,
    handleCompareZoomOut,
    handleCompareWheel,
    handleComparePointerDown,
    handleComparePointerMove,
    handleComparePointerEnd,
    handleCompareKeyDown,
  };
}
