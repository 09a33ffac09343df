/**
 * Draws the timeline on one canvas: lanes, clips, ruler, snap guide, markers and
 * playhead. It redraws at most once per animation frame and only when marked dirty.
 */

import type { Clip, EditorProject, Track } from '../engine/types';
import {
  BADGE_DIAMETER,
  CLIP_INSET,
  clipAtPoint,
  fitLabel,
  formatRulerLabel,
  laneTops,
  MIN_LABEL_WIDTH,
  pixelToTime,
  PLAYHEAD_HALF_WIDTH,
  RULER_LABEL_OFFSET,
  RULER_HEIGHT,
  rulerTicks,
  timeToPixel,
  trackAtY,
  TRIM_HANDLE_HEIGHT,
  TRIM_HANDLE_WIDTH,
  type ClipHit,
} from './geometry';
import { ThumbnailCache } from './ThumbnailCache';
import { WaveformRenderer } from './WaveformRenderer';

export type DragTarget =
  | { kind: 'none' }
  | { kind: 'playhead' }
  | { kind: 'clip-move'; clipId: string; sourceTrackId: string; offsetTime: number }
  | { kind: 'clip-trim-in'; clipId: string }
  | { kind: 'clip-trim-out'; clipId: string };

const ROLES = {
  background: 'var(--surface-background, #111318)',
  lane: 'var(--neutral-alpha-weak, rgba(255,255,255,0.05))',
  laneSeparator: 'var(--neutral-alpha-medium, rgba(255,255,255,0.12))',
  rulerBackground: 'var(--neutral-background-medium, #1b1e25)',
  rulerText: 'var(--neutral-on-background-medium, #c9ccd4)',
  rulerTick: 'var(--neutral-alpha-medium, rgba(255,255,255,0.25))',
  videoClip: 'var(--neutral-alpha-strong, #5b6270)',
  videoClipSelected: 'var(--brand-alpha-strong, #4f7cff)',
  audioClip: 'var(--accent-solid-medium, #2f9e76)',
  audioClipSelected: 'var(--accent-solid-strong, #37b98a)',
  effectsClip: 'var(--function-solid-medium, #8b5cf6)',
  effectsClipSelected: 'var(--function-solid-strong, #a78bfa)',
  hoverBorder: 'var(--neutral-alpha-weak, rgba(255,255,255,0.5))',
  selectedBorder: 'var(--neutral-alpha-medium, #ffffff)',
  label: 'var(--neutral-on-background-medium, #e8e9ed)',
  labelShadow: 'var(--neutral-background-strong, #000000)',
  playheadLine: 'var(--danger-solid-medium, #ef4444)',
  playheadHead: 'var(--danger-solid-strong, #dc2626)',
  snapGuide: 'var(--info-solid-medium, #38bdf8)',
  trimHandle: 'var(--neutral-alpha-weak, rgba(255,255,255,0.7))',
  marker: 'var(--warning-solid-medium, #f59e0b)',
  badge: 'var(--function-solid-medium, #8b5cf6)',
  badgeText: 'var(--function-on-solid-strong, #ffffff)',
  grid: 'var(--neutral-alpha-weak, rgba(255,255,255,0.06))',
} as const;

const LABEL_FONT =
  'var(--font-weight-label-strong, 600) var(--font-size-label-xs, 12px) var(--font-label, -apple-system, BlinkMacSystemFont, Segoe UI, Roboto, sans-serif)';
const RULER_FONT = '10px -apple-system, BlinkMacSystemFont, Segoe UI, Roboto, sans-serif';

/** Resolves var(--name, fallback) references against the document's custom properties. */
export function resolveThemeValue(value: string, style: Pick<CSSStyleDeclaration, 'getPropertyValue'> | null): string {
  return value.replace(/var\((--[\w-]+)\s*(?:,\s*((?:[^()]|\([^()]*\))*))?\)/g, (whole, name: string, fallback?: string) => {
    const found = style?.getPropertyValue(name).trim();
    if (found) return found;
    return fallback !== undefined ? fallback.trim() : whole;
  });
}

function roundedRect(ctx: CanvasRenderingContext2D, x: number, y: number, w: number, h: number, radius: number): void {
  const r = Math.max(0, Math.min(radius, w / 2, h / 2));
  ctx.beginPath();
  ctx.moveTo(x + r, y);
  ctx.arcTo(x + w, y, x + w, y + h, r);
  ctx.arcTo(x + w, y + h, x, y + h, r);
  ctx.arcTo(x, y + h, x, y, r);
  ctx.arcTo(x, y, x + w, y, r);
  ctx.closePath();
}

export class TimelineRendererEngine {
  readonly thumbnails = new ThumbnailCache(() => this.markDirty());
  readonly waveforms = new WaveformRenderer();
  private canvas: HTMLCanvasElement | null = null;
  private ctx: CanvasRenderingContext2D | null = null;
  private project: EditorProject | null = null;
  private dragTarget: DragTarget = { kind: 'none' };
  private snapLine: number | null = null;
  private hoverClip: string | null = null;
  private playheadOverride: number | null = null;
  private dirty = true;
  private frame: number | null = null;
  private width = 0;
  private height = 0;
  private ratio = 1;
  private colors: Record<keyof typeof ROLES, string> | null = null;
  private labelFont = '';
  /** Duration of the last draw in milliseconds (for the benchmark). */
  lastDrawMs = 0;
  drawCount = 0;

  attach(canvas: HTMLCanvasElement): void {
    this.canvas = canvas;
    this.ctx = canvas.getContext('2d');
    this.ratio = window.devicePixelRatio || 1;
    this.markDirty();
    const loop = () => {
      if (this.dirty) {
        this.dirty = false;
        this.draw();
      }
      this.frame = requestAnimationFrame(loop);
    };
    this.frame = requestAnimationFrame(loop);
  }

  detach(): void {
    if (this.frame !== null) cancelAnimationFrame(this.frame);
    this.frame = null;
    this.canvas = null;
    this.ctx = null;
  }

  resize(width: number, height: number): void {
    this.width = width;
    this.height = height;
    if (this.canvas) {
      this.canvas.width = Math.round(width * this.ratio);
      this.canvas.height = Math.round(height * this.ratio);
      this.canvas.style.width = `${width}px`;
      this.canvas.style.height = `${height}px`;
    }
    this.markDirty();
  }

  setProject(project: EditorProject | null): void {
    this.project = project;
    this.markDirty();
  }

  getProject(): EditorProject | null {
    return this.project;
  }

  setDragTarget(target: DragTarget): void {
    this.dragTarget = target;
    this.markDirty();
  }

  getDragTarget(): DragTarget {
    return this.dragTarget;
  }

  setSnapLine(time: number | null): void {
    this.snapLine = time;
    this.markDirty();
  }

  setHoverClip(clipId: string | null): void {
    if (clipId === this.hoverClip) return;
    this.hoverClip = clipId;
    this.markDirty();
  }

  setPlayheadOverride(time: number | null): void {
    this.playheadOverride = time;
    this.markDirty();
  }

  markDirty(): void {
    this.dirty = true;
  }

  getWidth(): number {
    return this.width;
  }

  getHeight(): number {
    return this.height;
  }

  getRulerHeight(): number {
    return RULER_HEIGHT;
  }

  timeToPixel(time: number): number {
    return this.project ? timeToPixel(time, this.project) : 0;
  }

  pixelToTime(x: number): number {
    return this.project ? pixelToTime(x, this.project) : 0;
  }

  trackAtY(y: number): { index: number; track: Track } | null {
    return this.project ? trackAtY(this.project, y) : null;
  }

  clipAtPoint(x: number, y: number): ClipHit | null {
    return this.project ? clipAtPoint(this.project, x, y) : null;
  }

  private readColors(): void {
    const style = typeof getComputedStyle === 'function' ? getComputedStyle(document.documentElement) : null;
    this.colors = Object.fromEntries(
      Object.entries(ROLES).map(([role, value]) => [role, resolveThemeValue(value, style)]),
    ) as Record<keyof typeof ROLES, string>;
    this.labelFont = resolveThemeValue(LABEL_FONT, style);
  }

  draw(): void {
    const ctx = this.ctx;
    const project = this.project;
    if (!ctx) return;
    const started = performance.now();
    this.readColors();
    const c = this.colors!;
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.clearRect(0, 0, ctx.canvas.width, ctx.canvas.height);
    ctx.setTransform(this.ratio, 0, 0, this.ratio, 0, 0);
    ctx.fillStyle = c.background;
    ctx.fillRect(0, 0, this.width, this.height);
    if (project) {
      this.drawLanes(ctx, project);
      this.drawClips(ctx, project);
      this.drawRuler(ctx, project);
      this.drawSnapLine(ctx, project);
      this.drawMarkers(ctx, project);
      this.drawPlayhead(ctx, project);
    }
    this.lastDrawMs = performance.now() - started;
    this.drawCount += 1;
  }

  private drawLanes(ctx: CanvasRenderingContext2D, project: EditorProject): void {
    const c = this.colors!;
    const tops = laneTops(project);
    project.timeline.tracks.forEach((track, index) => {
      const top = tops[index]!;
      const bottom = top + track.height;
      if (bottom <= RULER_HEIGHT || top >= this.height) return;
      const visibleTop = Math.max(top, RULER_HEIGHT);
      if (index % 2 === 0) {
        ctx.fillStyle = c.lane;
        ctx.fillRect(0, visibleTop, this.width, bottom - visibleTop);
      }
      ctx.strokeStyle = c.lane;
      ctx.lineWidth = 1;
      ctx.strokeRect(0.5, visibleTop + 0.5, this.width - 1, bottom - visibleTop - 1);
      ctx.strokeStyle = c.laneSeparator;
      ctx.beginPath();
      ctx.moveTo(0, bottom - 0.5);
      ctx.lineTo(this.width, bottom - 0.5);
      ctx.stroke();
    });
  }

  private clipColor(track: Track, selected: boolean): string {
    const c = this.colors!;
    if (track.type === 'audio') return selected ? c.audioClipSelected : c.audioClip;
    if (track.type === 'effects') return selected ? c.effectsClipSelected : c.effectsClip;
    return selected ? c.videoClipSelected : c.videoClip;
  }

  private drawClips(ctx: CanvasRenderingContext2D, project: EditorProject): void {
    const tops = laneTops(project);
    const selected = new Set(project.selection.clipIds);
    const assets = new Map(project.mediaBin.map((asset) => [asset.id, asset]));
    project.timeline.tracks.forEach((track, index) => {
      const laneTop = tops[index]!;
      if (laneTop + track.height <= RULER_HEIGHT || laneTop >= this.height) return;
      for (const clip of track.clips) {
        const x = timeToPixel(clip.position, project);
        const width = clip.duration * project.viewState.zoom;
        if (x + width < 0 || x > this.width) continue;
        this.drawClip(ctx, track, clip, x, width, laneTop + CLIP_INSET, track.height - 2 * CLIP_INSET, selected.has(clip.id), assets);
      }
    });
  }

  private drawClip(
    ctx: CanvasRenderingContext2D,
    track: Track,
    clip: Clip,
    x: number,
    width: number,
    top: number,
    height: number,
    isSelected: boolean,
    assets: Map<string, EditorProject['mediaBin'][number]>,
  ): void {
    const c = this.colors!;
    const color = this.clipColor(track, isSelected);
    const hovered = this.hoverClip === clip.id;
    const asset = assets.get(clip.assetId);
    ctx.save();
    roundedRect(ctx, x, top, width, height, 4);
    ctx.clip();
    ctx.globalAlpha = 0.53;
    ctx.fillStyle = color;
    ctx.fillRect(x, top, width, height);
    ctx.globalAlpha = 1;
    if (track.type === 'video' && asset?.thumbnailPath) {
      const image = this.thumbnails.get(asset.thumbnailPath);
      if (image) {
        const count = Math.max(1, Math.ceil(width / 80));
        const tileWidth = Math.min((height * 16) / 9, width / count);
        ctx.globalAlpha = 0.4;
        for (let i = 0; i < count; i += 1) ctx.drawImage(image, x + (i / count) * width, top, tileWidth, height);
        ctx.globalAlpha = 1;
      }
    } else if (track.type === 'audio' && asset?.waveformData) {
      this.waveforms.draw(ctx, asset.waveformData, x, top, width, height, c.label);
    }
    ctx.globalAlpha = 0.27;
    ctx.fillStyle = color;
    ctx.fillRect(x, top, width, height);
    ctx.restore();

    if (isSelected || hovered) {
      ctx.strokeStyle = isSelected ? c.selectedBorder : c.hoverBorder;
      ctx.lineWidth = isSelected ? 2 : 1;
      roundedRect(ctx, x, top, width, height, 4);
      ctx.stroke();
    }
    if (width > MIN_LABEL_WIDTH) {
      ctx.font = this.labelFont;
      ctx.textBaseline = 'alphabetic';
      const label = fitLabel(asset?.label ?? 'Clip', width - 12, (text) => ctx.measureText(text).width);
      if (label) {
        ctx.fillStyle = c.labelShadow;
        ctx.fillText(label, x + 7, top + 15);
        ctx.fillStyle = c.label;
        ctx.fillText(label, x + 6, top + 14);
      }
    }
    if (clip.effects.length > 0 && width > 22) {
      const radius = BADGE_DIAMETER / 2;
      const cx = x + width - 4 - radius;
      const cy = top + 4 + radius;
      ctx.fillStyle = c.badge;
      ctx.beginPath();
      ctx.arc(cx, cy, radius, 0, Math.PI * 2);
      ctx.fill();
      ctx.fillStyle = c.badgeText;
      ctx.font = 'bold 9px sans-serif';
      ctx.textAlign = 'center';
      ctx.textBaseline = 'middle';
      ctx.fillText(String(clip.effects.length), cx, cy);
      ctx.textAlign = 'start';
    }
    if (isSelected || hovered) {
      ctx.fillStyle = c.trimHandle;
      const handleTop = top + (height - TRIM_HANDLE_HEIGHT) / 2;
      roundedRect(ctx, x, handleTop, TRIM_HANDLE_WIDTH, TRIM_HANDLE_HEIGHT, 2);
      ctx.fill();
      roundedRect(ctx, x + width - TRIM_HANDLE_WIDTH, handleTop, TRIM_HANDLE_WIDTH, TRIM_HANDLE_HEIGHT, 2);
      ctx.fill();
    }
  }

  private drawRuler(ctx: CanvasRenderingContext2D, project: EditorProject): void {
    const c = this.colors!;
    ctx.fillStyle = c.rulerBackground;
    ctx.fillRect(0, 0, this.width, RULER_HEIGHT);
    ctx.strokeStyle = c.laneSeparator;
    ctx.beginPath();
    ctx.moveTo(0, RULER_HEIGHT - 0.5);
    ctx.lineTo(this.width, RULER_HEIGHT - 0.5);
    ctx.stroke();
    ctx.font = RULER_FONT;
    ctx.textBaseline = 'bottom';
    for (const tick of rulerTicks(project, this.width)) {
      const x = Math.round(timeToPixel(tick.time, project)) + 0.5;
      ctx.strokeStyle = c.rulerTick;
      ctx.beginPath();
      ctx.moveTo(x, RULER_HEIGHT);
      ctx.lineTo(x, RULER_HEIGHT - (tick.major ? 10 : 5));
      ctx.stroke();
      if (tick.labelled) {
        ctx.fillStyle = c.rulerText;
        ctx.fillText(formatRulerLabel(tick.time), x + RULER_LABEL_OFFSET, 16);
      }
      if (!tick.major) continue;
      ctx.strokeStyle = c.grid;
      ctx.beginPath();
      ctx.moveTo(x, RULER_HEIGHT);
      ctx.lineTo(x, this.height);
      ctx.stroke();
    }
  }

  private drawSnapLine(ctx: CanvasRenderingContext2D, project: EditorProject): void {
    if (this.snapLine === null) return;
    const x = Math.round(timeToPixel(this.snapLine, project)) + 0.5;
    ctx.save();
    ctx.strokeStyle = this.colors!.snapGuide;
    ctx.lineWidth = 1;
    ctx.setLineDash([4, 4]);
    ctx.beginPath();
    ctx.moveTo(x, RULER_HEIGHT);
    ctx.lineTo(x, this.height);
    ctx.stroke();
    ctx.restore();
  }

  private drawMarkers(ctx: CanvasRenderingContext2D, project: EditorProject): void {
    for (const marker of project.timeline.markers) {
      const x = timeToPixel(marker.time, project);
      if (x < 0 || x > this.width) continue;
      ctx.fillStyle = marker.color || this.colors!.marker;
      ctx.beginPath();
      ctx.moveTo(x - 5, RULER_HEIGHT);
      ctx.lineTo(x + 5, RULER_HEIGHT);
      ctx.lineTo(x, RULER_HEIGHT + 8);
      ctx.closePath();
      ctx.fill();
    }
  }

  private drawPlayhead(ctx: CanvasRenderingContext2D, project: EditorProject): void {
    const time = this.playheadOverride ?? project.playhead;
    const x = timeToPixel(time, project);
    if (x < 0 || x > this.width) return;
    const c = this.colors!;
    ctx.fillStyle = c.playheadLine;
    ctx.fillRect(x - 1, RULER_HEIGHT, 2, this.height - RULER_HEIGHT);
    ctx.fillStyle = c.playheadHead;
    ctx.beginPath();
    ctx.moveTo(x - PLAYHEAD_HALF_WIDTH, 0);
    ctx.lineTo(x + PLAYHEAD_HALF_WIDTH, 0);
    ctx.lineTo(x + PLAYHEAD_HALF_WIDTH, 20);
    ctx.lineTo(x, RULER_HEIGHT);
    ctx.lineTo(x - PLAYHEAD_HALF_WIDTH, 20);
    ctx.closePath();
    ctx.fill();
  }
}
