/**
 * Pure operations on an editor project: each takes a project and answers a new
 * one, leaving its argument unchanged. An operation whose clip, track or asset
 * is missing, or whose track is locked, answers the project unchanged.
 */

import { newId } from './ids';
import type { Clip, EditorMode, EditorProject, MediaAsset, Marker, Track, TrackType, ViewState } from './types';

export const MIN_ZOOM = 0.1;
export const MAX_ZOOM = 1000;
export const DEFAULT_ZOOM = 100;
/** Shortest clip a trim leaves, and how close to a clip end a split may fall. */
export const MIN_CLIP_LENGTH = 0.01;
export const DEFAULT_MARKER_COLOR = '#ef4444';
const HIT_EPSILON = 0.0001;

const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value));

const trackHeight = (type: TrackType) => (type === 'audio' ? 60 : 80);

export function timelineDuration(tracks: readonly Track[]): number {
  let end = 0;
  for (const track of tracks) for (const clip of track.clips) end = Math.max(end, clip.position + clip.duration);
  return end;
}

/** Recomputes the duration and clamps the playhead into it. */
function refresh(project: EditorProject): EditorProject {
  const duration = timelineDuration(project.timeline.tracks);
  return {
    ...project,
    timeline: { ...project.timeline, duration },
    playhead: clamp(project.playhead, 0, duration),
  };
}

function withTracks(project: EditorProject, tracks: Track[]): EditorProject {
  return { ...project, timeline: { ...project.timeline, tracks } };
}

export function createEmptyProject(mode: EditorMode = 'full'): EditorProject {
  return {
    id: newId('proj'),
    mediaBin: [],
    timeline: { tracks: [], duration: 0, markers: [] },
    playhead: 0,
    selection: { clipIds: [] },
    viewState: { zoom: DEFAULT_ZOOM, scrollX: 0, scrollY: 0 },
    mode,
  };
}

function newTrack(type: TrackType, name: string): Track {
  return { id: newId('track'), type, name, clips: [], muted: false, locked: false, height: trackHeight(type) };
}

const AUTO_PREFIX: Record<TrackType, string> = { video: 'V', audio: 'A', effects: 'FX' };

/** The next automatic name of a track of the type: its prefix and the count of such tracks plus one. */
export function autoTrackName(project: EditorProject, type: TrackType): string {
  const count = project.timeline.tracks.filter((track) => track.type === type).length;
  return `${AUTO_PREFIX[type]}${count + 1}`;
}

export function initFullProject(): EditorProject {
  const project = createEmptyProject('full');
  return withTracks(project, [
    newTrack('effects', 'Adj1'),
    newTrack('video', 'V1'),
    newTrack('video', 'V2'),
    newTrack('audio', 'A1'),
  ]);
}

export function initTrimProject(asset: MediaAsset): EditorProject {
  const project = addAsset(createEmptyProject('trim'), asset);
  const withTrack = addTrack(project, 'video', 'V1');
  const track = withTrack.timeline.tracks[0]!;
  return addClip(withTrack, track.id, asset.id, 0, 0, asset.duration);
}

export function addTrack(project: EditorProject, type: TrackType, name?: string): EditorProject {
  return addTrackAt(project, type, project.timeline.tracks.length, name);
}

export function addTrackAt(project: EditorProject, type: TrackType, index: number, name?: string): EditorProject {
  const tracks = [...project.timeline.tracks];
  const at = clamp(Math.trunc(index), 0, tracks.length);
  tracks.splice(at, 0, newTrack(type, name ?? autoTrackName(project, type)));
  return withTracks(project, tracks);
}

export type TrackPatch = Partial<Pick<Track, 'name' | 'muted' | 'locked' | 'height'>>;

export function updateTrack(project: EditorProject, trackId: string, patch: TrackPatch): EditorProject {
  if (!project.timeline.tracks.some((track) => track.id === trackId)) return project;
  return withTracks(
    project,
    project.timeline.tracks.map((track) => (track.id === trackId ? { ...track, ...patch } : track)),
  );
}

export function addClip(
  project: EditorProject,
  trackId: string,
  assetId: string,
  position: number,
  inPoint: number,
  outPoint: number,
): EditorProject {
  const track = project.timeline.tracks.find((entry) => entry.id === trackId);
  if (!track || track.locked) return project;
  const clip: Clip = {
    id: newId('clip'),
    trackId,
    assetId,
    position,
    duration: outPoint - inPoint,
    inPoint,
    outPoint,
    effects: [],
  };
  return refresh(
    withTracks(
      project,
      project.timeline.tracks.map((entry) => (entry.id === trackId ? { ...entry, clips: [...entry.clips, clip] } : entry)),
    ),
  );
}

export function removeClips(project: EditorProject, clipIds: readonly string[]): EditorProject {
  const wanted = new Set(clipIds);
  const removed = new Set<string>();
  const tracks = project.timeline.tracks.map((track) => {
    if (track.locked) return track;
    const kept = track.clips.filter((clip) => {
      if (!wanted.has(clip.id)) return true;
      removed.add(clip.id);
      return false;
    });
    return kept.length === track.clips.length ? track : { ...track, clips: kept };
  });
  if (removed.size === 0) return project;
  return refresh({
    ...withTracks(project, tracks),
    selection: { clipIds: project.selection.clipIds.filter((id) => !removed.has(id)) },
  });
}

export function findClip(project: EditorProject, clipId: string): { clip: Clip; track: Track } | undefined {
  for (const track of project.timeline.tracks) {
    const clip = track.clips.find((entry) => entry.id === clipId);
    if (clip) return { clip, track };
  }
  return undefined;
}

export function getAsset(project: EditorProject, assetId: string): MediaAsset | undefined {
  return project.mediaBin.find((asset) => asset.id === assetId);
}

export function moveClip(project: EditorProject, clipId: string, trackId: string, position: number): EditorProject {
  const found = findClip(project, clipId);
  const target = project.timeline.tracks.find((track) => track.id === trackId);
  if (!found || !target || found.track.locked || target.locked) return project;
  const moved: Clip = { ...found.clip, trackId, position: Math.max(0, position) };
  const tracks = project.timeline.tracks.map((track) => {
    let clips = track.clips;
    if (track.id === found.track.id) clips = clips.filter((clip) => clip.id !== clipId);
    if (track.id === trackId) clips = [...clips, moved];
    return clips === track.clips ? track : { ...track, clips };
  });
  return refresh(withTracks(project, tracks));
}

function replaceClip(project: EditorProject, clipId: string, update: (clip: Clip) => Clip): EditorProject {
  return withTracks(
    project,
    project.timeline.tracks.map((track) =>
      track.clips.some((clip) => clip.id === clipId)
        ? { ...track, clips: track.clips.map((clip) => (clip.id === clipId ? update(clip) : clip)) }
        : track,
    ),
  );
}

export function trimClip(
  project: EditorProject,
  clipId: string,
  edge: 'in' | 'out',
  time: number,
  asset?: MediaAsset,
): EditorProject {
  const found = findClip(project, clipId);
  if (!found || found.track.locked) return project;
  const { clip } = found;
  let next: Clip;
  if (edge === 'in') {
    let upper = clip.outPoint - MIN_CLIP_LENGTH;
    if (asset) upper = Math.min(upper, asset.duration - MIN_CLIP_LENGTH);
    const inPoint = clamp(time, 0, Math.max(0, upper));
    const delta = inPoint - clip.inPoint;
    next = { ...clip, inPoint, position: clip.position + delta, duration: clip.duration - delta };
  } else {
    const lower = clip.inPoint + MIN_CLIP_LENGTH;
    const outPoint = asset ? clamp(time, lower, Math.max(lower, asset.duration)) : Math.max(lower, time);
    next = { ...clip, outPoint, duration: outPoint - clip.inPoint };
  }
  return refresh(replaceClip(project, clipId, () => next));
}

export function splitAtPlayhead(project: EditorProject, clipId: string, time: number): EditorProject {
  const found = findClip(project, clipId);
  if (!found || found.track.locked) return project;
  const { clip, track } = found;
  const relative = time - clip.position;
  if (relative <= MIN_CLIP_LENGTH || relative >= clip.duration - MIN_CLIP_LENGTH) return project;
  const left: Clip = { ...clip, outPoint: clip.inPoint + relative, duration: relative };
  const right: Clip = {
    id: newId('clip'),
    trackId: track.id,
    assetId: clip.assetId,
    position: time,
    duration: clip.outPoint - (clip.inPoint + relative),
    inPoint: clip.inPoint + relative,
    outPoint: clip.outPoint,
    effects: clip.effects.map((effect) => ({ ...effect, id: newId('fx'), config: { ...effect.config } })),
    ...(clip.volume !== undefined ? { volume: clip.volume } : {}),
    ...(clip.opacity !== undefined ? { opacity: clip.opacity } : {}),
  };
  let next = replaceClip(project, clipId, () => left);
  if (track.type === 'video') {
    const index = next.timeline.tracks.findIndex((entry) => entry.id === track.id);
    next = addTrackAt(next, 'video', index);
    const created = next.timeline.tracks[index]!;
    right.trackId = created.id;
    next = withTracks(
      next,
      next.timeline.tracks.map((entry) => (entry.id === created.id ? { ...entry, clips: [right] } : entry)),
    );
  } else {
    next = withTracks(
      next,
      next.timeline.tracks.map((entry) => (entry.id === track.id ? { ...entry, clips: [...entry.clips, right] } : entry)),
    );
  }
  return refresh({ ...next, selection: { clipIds: [right.id] } });
}

export type ClipPatch = Partial<Pick<Clip, 'volume' | 'opacity' | 'effects'>>;

export function updateClip(project: EditorProject, clipId: string, patch: ClipPatch): EditorProject {
  if (!findClip(project, clipId)) return project;
  return replaceClip(project, clipId, (clip) => ({ ...clip, ...patch }));
}

export function getClipsAtTime(project: EditorProject, time: number): Clip[] {
  const found: Clip[] = [];
  for (const track of project.timeline.tracks) {
    for (const clip of track.clips) {
      if (clip.position - HIT_EPSILON <= time && clip.position + clip.duration - HIT_EPSILON > time) found.push(clip);
    }
  }
  return found;
}

export function getTopVideoClipAtTime(project: EditorProject, time: number): Clip | undefined {
  for (const track of project.timeline.tracks) {
    if (track.type !== 'video' || track.muted) continue;
    const clip = track.clips.find(
      (entry) => entry.position - HIT_EPSILON <= time && entry.position + entry.duration - HIT_EPSILON > time,
    );
    if (clip) return clip;
  }
  return undefined;
}

export function addAsset(project: EditorProject, asset: MediaAsset): EditorProject {
  if (project.mediaBin.some((entry) => entry.id === asset.id)) return project;
  return { ...project, mediaBin: [...project.mediaBin, asset] };
}

export function removeAsset(project: EditorProject, assetId: string): EditorProject {
  const removed = new Set<string>();
  const tracks = project.timeline.tracks.map((track) => {
    const kept = track.clips.filter((clip) => {
      if (clip.assetId !== assetId) return true;
      removed.add(clip.id);
      return false;
    });
    return kept.length === track.clips.length ? track : { ...track, clips: kept };
  });
  return refresh({
    ...withTracks(project, tracks),
    mediaBin: project.mediaBin.filter((asset) => asset.id !== assetId),
    selection: { clipIds: project.selection.clipIds.filter((id) => !removed.has(id)) },
  });
}

export function addMarker(project: EditorProject, time: number, label: string, color = DEFAULT_MARKER_COLOR): EditorProject {
  const marker: Marker = { id: newId('marker'), time, label, color };
  const markers = [...project.timeline.markers, marker].sort((a, b) => a.time - b.time);
  return { ...project, timeline: { ...project.timeline, markers } };
}

export function removeMarker(project: EditorProject, markerId: string): EditorProject {
  const markers = project.timeline.markers.filter((marker) => marker.id !== markerId);
  if (markers.length === project.timeline.markers.length) return project;
  return { ...project, timeline: { ...project.timeline, markers } };
}

export function selectClip(project: EditorProject, clipId: string, additive: boolean): EditorProject {
  if (!additive) return { ...project, selection: { clipIds: [clipId] } };
  const current = project.selection.clipIds;
  const clipIds = current.includes(clipId) ? current.filter((id) => id !== clipId) : [...current, clipId];
  return { ...project, selection: { clipIds } };
}

export function selectAll(project: EditorProject): EditorProject {
  return { ...project, selection: { clipIds: project.timeline.tracks.flatMap((track) => track.clips.map((clip) => clip.id)) } };
}

export function deselectAll(project: EditorProject): EditorProject {
  return project.selection.clipIds.length === 0 ? project : { ...project, selection: { clipIds: [] } };
}

export function updateView(project: EditorProject, patch: Partial<ViewState>): EditorProject {
  const viewState = { ...project.viewState, ...patch };
  viewState.zoom = clamp(viewState.zoom, MIN_ZOOM, MAX_ZOOM);
  viewState.scrollX = Math.max(0, viewState.scrollX);
  viewState.scrollY = Math.max(0, viewState.scrollY);
  return { ...project, viewState };
}

export function zoomTimeline(project: EditorProject, delta: number, anchorTime?: number): EditorProject {
  const { zoom, scrollX } = project.viewState;
  const nextZoom = clamp(zoom * (1 + delta), MIN_ZOOM, MAX_ZOOM);
  if (anchorTime === undefined) return { ...project, viewState: { ...project.viewState, zoom: nextZoom } };
  const anchorPixel = anchorTime * zoom - scrollX;
  return {
    ...project,
    viewState: { ...project.viewState, zoom: nextZoom, scrollX: Math.max(0, anchorTime * nextZoom - anchorPixel) },
  };
}

export function seekTo(project: EditorProject, time: number): EditorProject {
  return { ...project, playhead: clamp(time, 0, project.timeline.duration) };
}

/**
 * Inserts a new video track above ("new-above") or below ("new-below") the
 * given track; answers the project and the new track's id.
 */
export function insertLaneBeside(
  project: EditorProject,
  trackId: string,
  hint: 'new-above' | 'new-below',
): { project: EditorProject; trackId: string } | undefined {
  const index = project.timeline.tracks.findIndex((track) => track.id === trackId);
  if (index < 0) return undefined;
  const at = hint === 'new-above' ? index : index + 1;
  const next = addTrackAt(project, 'video', at);
  return { project: next, trackId: next.timeline.tracks[at]!.id };
}
