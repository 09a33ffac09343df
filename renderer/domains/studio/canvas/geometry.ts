/** Geometry of the timeline canvas: coordinates, lanes, hit testing and the ruler. */

import type { Clip, EditorProject, Track } from '../engine/types';

export const RULER_HEIGHT = 28;
export const CLIP_INSET = 2;
export const TRIM_HANDLE_WIDTH = 6;
export const TRIM_HANDLE_HEIGHT = 24;
export const PLAYHEAD_HALF_WIDTH = 8;
export const BADGE_DIAMETER = 14;
export const MIN_LABEL_WIDTH = 30;

export const timeToPixel = (time: number, project: EditorProject) => time * project.viewState.zoom - project.viewState.scrollX;
export const pixelToTime = (x: number, project: EditorProject) => (x + project.viewState.scrollX) / project.viewState.zoom;

/** The top of each lane, in track order. */
export function laneTops(project: EditorProject): number[] {
  const tops: number[] = [];
  let top = RULER_HEIGHT - project.viewState.scrollY;
  for (const track of project.timeline.tracks) {
    tops.push(top);
    top += track.height;
  }
  return tops;
}

export function trackAtY(project: EditorProject, y: number): { index: number; track: Track } | null {
  const tops = laneTops(project);
  for (let index = 0; index < tops.length; index += 1) {
    const track = project.timeline.tracks[index]!;
    if (y >= tops[index]! && y < tops[index]! + track.height) return { index, track };
  }
  return null;
}

/** Where the stack of lanes begins and ends on screen. */
export function laneStackBounds(project: EditorProject): { top: number; bottom: number } {
  const top = RULER_HEIGHT - project.viewState.scrollY;
  return { top, bottom: top + project.timeline.tracks.reduce((sum, track) => sum + track.height, 0) };
}

export interface ClipHit {
  clip: Clip;
  track: Track;
  edge?: 'in' | 'out';
}

export function clipAtPoint(project: EditorProject, x: number, y: number): ClipHit | null {
  const lane = trackAtY(project, y);
  if (!lane) return null;
  for (const clip of lane.track.clips) {
    const left = timeToPixel(clip.position, project);
    const right = left + clip.duration * project.viewState.zoom;
    if (x < left || x > right) continue;
    let edge: 'in' | 'out' | undefined;
    if (x < left + TRIM_HANDLE_WIDTH) edge = 'in';
    else if (x > right - TRIM_HANDLE_WIDTH) edge = 'out';
    return { clip, track: lane.track, ...(edge ? { edge } : {}) };
  }
  return null;
}

const TICK_TABLE: readonly [number, number, number][] = [
  [400, 1, 1 / 30],
  [200, 1, 0.5],
  [100, 5, 1],
  [50, 10, 2],
  [20, 30, 5],
  [10, 60, 10],
];

/** Major and minor tick spacing in seconds for a zoom in pixels per second. */
export function tickSpacing(zoom: number): { major: number; minor: number } {
  for (const [atLeast, major, minor] of TICK_TABLE) if (zoom >= atLeast) return { major, minor };
  return { major: 300, minor: 60 };
}

const two = (value: number) => String(value).padStart(2, '0');

/** H:MM:SS from an hour on, else M:SS:FF with 30 frames per second. */
export function formatRulerLabel(seconds: number): string {
  const whole = Math.floor(seconds);
  const hours = Math.floor(whole / 3600);
  const minutes = Math.floor((whole % 3600) / 60);
  const secs = whole % 60;
  if (hours >= 1) return `${hours}:${two(minutes)}:${two(secs)}`;
  const frame = Math.floor((seconds - whole) * 30);
  return `${minutes}:${two(secs)}:${two(frame)}`;
}

export interface RulerTick {
  time: number;
  major: boolean;
  /** Carries a time label: every major tick, and every minor one where there is room for its label. */
  labelled: boolean;
}

/** Minor ticks closer than this carry no label: "0:00:00" needs about 40 pixels, beside the playhead's head. */
const MIN_MINOR_LABEL_SPACING = 60;

/** Where a tick's label starts, right of its tick: clear of the playhead's head when it stands there. */
export const RULER_LABEL_OFFSET = PLAYHEAD_HALF_WIDTH + 2;

/**
 * Ticks from the first minor step at or before the left edge to one step past the right edge. The
 * labels run along the whole ruler: majors alone can lie a canvas apart (5 s at 100 px/s), so the
 * minor ticks are labelled too wherever their labels fit between them.
 */
export function rulerTicks(project: EditorProject, width: number): RulerTick[] {
  const { major, minor } = tickSpacing(project.viewState.zoom);
  const startTime = Math.max(0, Math.floor(pixelToTime(0, project) / minor) * minor);
  const endTime = pixelToTime(width, project) + minor;
  const minorsFit = minor * project.viewState.zoom >= MIN_MINOR_LABEL_SPACING;
  const ticks: RulerTick[] = [];
  for (let i = 0; ; i += 1) {
    const time = startTime + i * minor;
    if (time > endTime) break;
    const rest = time % major;
    const isMajor = rest < 0.001 || Math.abs(rest - major) < 0.001;
    ticks.push({ time, major: isMajor, labelled: isMajor || minorsFit });
  }
  return ticks;
}

/** The longest prefix (plus "...") that fits the width, found by binary search; empty when nothing fits. */
export function fitLabel(text: string, maxWidth: number, measure: (text: string) => number): string {
  if (measure(text) <= maxWidth) return text;
  if (measure('...') > maxWidth) return '';
  let low = 0;
  let high = text.length;
  while (low < high) {
    const middle = Math.ceil((low + high) / 2);
    if (measure(`${text.slice(0, middle)}...`) <= maxWidth) low = middle;
    else high = middle - 1;
  }
  return `${text.slice(0, low)}...`;
}
