import type { MouseEvent } from 'react';
import { isDesktopShell } from '../../frontendCommandBridge';
import { shellWindow } from '../../services/shell';

/** A strip across the top of the window by which the user drags the window. */
export function DragStrip() {
  const onMouseDown = (event: MouseEvent<HTMLDivElement>) => {
    if (!isDesktopShell || event.button !== 0) return;
    shellWindow.startDragging().catch((error: unknown) => console.error('Failed to start dragging:', error));
  };
  return <div className="tavro-drag-strip" onMouseDown={onMouseDown} aria-hidden="true" />;
}
