/**
 * Mouse input on the timeline canvas. It never changes the project itself:
 * every seek, selection, move, trim, split, scroll and zoom goes out through
 * the callbacks.
 */

import { SnapEngine } from '../engine/SnapEngine';
import type { EditorProject, ToolType } from '../engine/types';
import { laneStackBounds, RULER_HEIGHT } from './geometry';
import type { TimelineRendererEngine } from './TimelineRenderer';

export type LaneHint = 'new-above' | 'new-below';

export interface InteractionCallbacks {
  onSeek(time: number): void;
  onClipMove(clipId: string, trackId: string, position: number, hint?: LaneHint): void;
  onClipTrimIn(clipId: string, time: number): void;
  onClipTrimOut(clipId: string, time: number): void;
  onClipSelect(clipId: string, additive: boolean): void;
  onClipSplit(clipId: string, time: number): void;
  onDeselect(): void;
  onZoom(delta: number, anchorTime: number): void;
  onScroll(dx: number, dy: number): void;
  onDragStart(): void;
  onDragEnd(): void;
  onPlayheadDragStart?(): void;
  onPlayheadDragEnd?(): void;
  onContextMenu(pageX: number, pageY: number, clipId?: string): void;
  onActionBlocked?(message: string): void;
}

export const BLOCKED = {
  split: 'Track is locked. Unlock it to split clips.',
  edit: 'Track is locked. Unlock it to edit clips.',
  move: 'Track is locked. Unlock it to move clips.',
  target: 'Target track is locked. Unlock it to move clips.',
  trim: 'Track is locked. Unlock it to trim clips.',
} as const;

export class InteractionHandler {
  private project: EditorProject | null = null;
  private tool: ToolType = 'select';
  private dragging = false;
  private lastX = 0;
  private lastY = 0;
  private readonly snap = new SnapEngine();
  private canvas: HTMLCanvasElement | null = null;

  constructor(
    private readonly renderer: TimelineRendererEngine,
    private readonly callbacks: () => InteractionCallbacks,
  ) {}

  setProject(project: EditorProject | null): void {
    this.project = project;
  }

  setTool(tool: ToolType): void {
    this.tool = tool;
  }

  private point(event: MouseEvent): { x: number; y: number } {
    const rect = this.canvas!.getBoundingClientRect();
    return { x: event.clientX - rect.left, y: event.clientY - rect.top };
  }

  private blocked(message: string): void {
    this.callbacks().onActionBlocked?.(message);
  }

  private startDrag(): void {
    this.dragging = true;
    this.callbacks().onDragStart();
  }

  private endDrag(): void {
    if (!this.dragging) return;
    const target = this.renderer.getDragTarget();
    this.dragging = false;
    this.renderer.setSnapLine(null);
    this.renderer.setDragTarget({ kind: 'none' });
    const cb = this.callbacks();
    cb.onDragEnd();
    if (target.kind === 'playhead' && this.tool !== 'hand') cb.onPlayheadDragEnd?.();
  }

  private readonly onMouseDown = (event: MouseEvent) => {
    if (event.button !== 0 || !this.project) return;
    const { x, y } = this.point(event);
    this.lastX = event.clientX;
    this.lastY = event.clientY;
    const cb = this.callbacks();
    const time = Math.max(0, this.renderer.pixelToTime(x));
    if (y < RULER_HEIGHT) {
      this.renderer.setDragTarget({ kind: 'playhead' });
      cb.onSeek(time);
      this.startDrag();
      cb.onPlayheadDragStart?.();
      return;
    }
    if (this.tool === 'hand') {
      this.renderer.setDragTarget({ kind: 'playhead' });
      this.startDrag();
      return;
    }
    const hit = this.renderer.clipAtPoint(x, y);
    const additive = event.shiftKey || event.ctrlKey || event.metaKey;
    if (hit && this.tool === 'razor') {
      if (hit.track.locked) this.blocked(BLOCKED.split);
      else cb.onClipSplit(hit.clip.id, time);
      return;
    }
    if (hit) {
      if (hit.track.locked) {
        cb.onClipSelect(hit.clip.id, additive);
        this.blocked(BLOCKED.edit);
        return;
      }
      if (hit.edge === 'in') this.renderer.setDragTarget({ kind: 'clip-trim-in', clipId: hit.clip.id });
      else if (hit.edge === 'out') this.renderer.setDragTarget({ kind: 'clip-trim-out', clipId: hit.clip.id });
      else {
        this.renderer.setDragTarget({
          kind: 'clip-move',
          clipId: hit.clip.id,
          sourceTrackId: hit.track.id,
          offsetTime: this.renderer.pixelToTime(x) - hit.clip.position,
        });
      }
      cb.onClipSelect(hit.clip.id, additive);
      this.startDrag();
      return;
    }
    cb.onDeselect();
    cb.onSeek(time);
  };

  private hover(x: number, y: number): void {
    const canvas = this.canvas!;
    if (x < 0 || y < 0 || x > canvas.clientWidth || y > canvas.clientHeight) {
      this.renderer.setHoverClip(null);
      return;
    }
    const hit = y >= RULER_HEIGHT ? this.renderer.clipAtPoint(x, y) : null;
    this.renderer.setHoverClip(hit?.clip.id ?? null);
    let cursor = 'default';
    if (y < RULER_HEIGHT) cursor = 'col-resize';
    else if (this.tool === 'razor') cursor = 'crosshair';
    else if (this.tool === 'hand') cursor = 'grab';
    else if (hit?.edge) cursor = 'col-resize';
    else if (hit) cursor = 'move';
    canvas.style.cursor = cursor;
  }

  private readonly onMouseMove = (event: MouseEvent) => {
    if (!this.canvas || !this.project) return;
    if (this.dragging && (event.buttons & 1) === 0) {
      this.endDrag();
      return;
    }
    const { x, y } = this.point(event);
    const dx = event.clientX - this.lastX;
    const dy = event.clientY - this.lastY;
    this.lastX = event.clientX;
    this.lastY = event.clientY;
    if (!this.dragging) {
      this.hover(x, y);
      return;
    }
    const cb = this.callbacks();
    const target = this.renderer.getDragTarget();
    const project = this.project;
    if (target.kind === 'playhead') {
      if (this.tool === 'hand') cb.onScroll(-dx, -dy);
      else cb.onSeek(Math.max(0, this.renderer.pixelToTime(x)));
      return;
    }
    if (target.kind === 'clip-move') {
      const source = project.timeline.tracks.find((track) => track.id === target.sourceTrackId);
      if (!source || source.locked) {
        this.blocked(BLOCKED.move);
        return;
      }
      const snapped = this.snap.findSnap(this.renderer.pixelToTime(x) - target.offsetTime, project, project.viewState.zoom, target.clipId);
      this.renderer.setSnapLine(snapped.snapped ? snapped.time : null);
      const lane = this.renderer.trackAtY(y);
      const { top, bottom } = laneStackBounds(project);
      let hint: LaneHint | undefined;
      if (!lane && y < top) hint = 'new-above';
      else if (!lane && y >= bottom) hint = 'new-below';
      const targetTrack = lane?.track ?? source;
      if (targetTrack.locked && !hint) {
        this.blocked(BLOCKED.target);
        return;
      }
      cb.onClipMove(target.clipId, targetTrack.id, Math.max(0, snapped.time), hint);
      return;
    }
    if (target.kind === 'clip-trim-in' || target.kind === 'clip-trim-out') {
      const found = project.timeline.tracks.find((track) => track.clips.some((clip) => clip.id === target.clipId));
      const clip = found?.clips.find((entry) => entry.id === target.clipId);
      if (!found || !clip) return;
      if (found.locked) {
        this.blocked(BLOCKED.trim);
        return;
      }
      const snapped = this.snap.findSnap(this.renderer.pixelToTime(x), project, project.viewState.zoom);
      this.renderer.setSnapLine(snapped.snapped ? snapped.time : null);
      const sourceTime = clip.inPoint + (snapped.time - clip.position);
      if (target.kind === 'clip-trim-in') cb.onClipTrimIn(clip.id, sourceTime);
      else cb.onClipTrimOut(clip.id, sourceTime);
    }
  };

  private readonly onMouseUp = () => this.endDrag();
  private readonly onBlur = () => this.endDrag();

  private readonly onWheel = (event: WheelEvent) => {
    event.preventDefault();
    const cb = this.callbacks();
    if (event.ctrlKey || event.metaKey) {
      const { x } = this.point(event);
      cb.onZoom(event.deltaY > 0 ? -0.1 : 0.1, this.renderer.pixelToTime(x));
      return;
    }
    cb.onScroll(event.deltaX, event.deltaY);
  };

  private readonly onDoubleClick = (event: MouseEvent) => {
    const { x, y } = this.point(event);
    const hit = this.renderer.clipAtPoint(x, y);
    if (hit) this.callbacks().onClipSelect(hit.clip.id, false);
  };

  private readonly onContextMenu = (event: MouseEvent) => {
    event.preventDefault();
    const { x, y } = this.point(event);
    const hit = this.renderer.clipAtPoint(x, y);
    this.callbacks().onContextMenu(event.pageX, event.pageY, hit?.clip.id);
  };

  bind(canvas: HTMLCanvasElement): () => void {
    this.canvas = canvas;
    canvas.addEventListener('mousedown', this.onMouseDown);
    canvas.addEventListener('wheel', this.onWheel, { passive: false });
    canvas.addEventListener('dblclick', this.onDoubleClick);
    canvas.addEventListener('contextmenu', this.onContextMenu);
    window.addEventListener('mousemove', this.onMouseMove);
    window.addEventListener('mouseup', this.onMouseUp);
    window.addEventListener('blur', this.onBlur);
    return () => {
      canvas.removeEventListener('mousedown', this.onMouseDown);
      canvas.removeEventListener('wheel', this.onWheel);
      canvas.removeEventListener('dblclick', this.onDoubleClick);
      canvas.removeEventListener('contextmenu', this.onContextMenu);
      window.removeEventListener('mousemove', this.onMouseMove);
      window.removeEventListener('mouseup', this.onMouseUp);
      window.removeEventListener('blur', this.onBlur);
      this.canvas = null;
    };
  }
}
