/**
 * Reverting one recorded edit without losing the edits made after it.
 *
 * A recorded step keeps the project before and after it. Undo compares the two
 * entity by entity (assets, tracks, clips, markers, each by id) and applies the
 * inverse to the current project only: entities the step added are removed,
 * entities it removed come back where they were, and of an entity it changed
 * only the fields it changed are set back. Later moves, trims and other edits
 * of the same entities stay. Redo applies the same difference forward.
 */

import { timelineDuration } from './TimelineEngine';
import type { Clip, EditorProject, MediaAsset, Marker, Track } from './types';

type TrackFields = Omit<Track, 'clips'>;

interface Flat {
  assets: Map<string, { value: MediaAsset; index: number }>;
  tracks: Map<string, { value: TrackFields; index: number }>;
  clips: Map<string, { value: Clip; index: number }>;
  markers: Map<string, { value: Marker; index: number }>;
}

function flatten(project: EditorProject): Flat {
  const flat: Flat = { assets: new Map(), tracks: new Map(), clips: new Map(), markers: new Map() };
  project.mediaBin.forEach((value, index) => flat.assets.set(value.id, { value, index }));
  project.timeline.markers.forEach((value, index) => flat.markers.set(value.id, { value, index }));
  project.timeline.tracks.forEach((track, index) => {
    const { clips, ...fields } = track;
    flat.tracks.set(track.id, { value: fields, index });
    clips.forEach((value, clipIndex) => flat.clips.set(value.id, { value, index: clipIndex }));
  });
  return flat;
}

const same = (a: unknown, b: unknown) => a === b || JSON.stringify(a) === JSON.stringify(b);

/** The current entity with the fields that differ between `from` and `to` set to their `to` value. */
function patchFields<T extends object>(current: T, from: T, to: T): T {
  const next = { ...current } as Record<string, unknown>;
  const keys = new Set([...Object.keys(from), ...Object.keys(to)]);
  for (const key of keys) {
    const a = (from as Record<string, unknown>)[key];
    const b = (to as Record<string, unknown>)[key];
    if (same(a, b)) continue;
    if (b === undefined) delete next[key];
    else next[key] = b;
  }
  return next as T;
}

/** Applies the list change from `from` to `to` (by id) onto `current`. */
function applyList<T extends { id: string }>(
  current: readonly T[],
  from: Map<string, { value: T; index: number }>,
  to: Map<string, { value: T; index: number }>,
): T[] {
  const result: T[] = [];
  for (const item of current) {
    const before = from.get(item.id);
    const after = to.get(item.id);
    if (before && !after) continue; // the change removes it
    result.push(before && after ? patchFields(item, before.value, after.value) : item);
  }
  const present = new Set(result.map((item) => item.id));
  const added = [...to.entries()].filter(([id]) => !from.has(id) && !present.has(id)).sort((a, b) => a[1].index - b[1].index);
  for (const [, { value, index }] of added) result.splice(Math.min(index, result.length), 0, value);
  return result;
}

/** `current` with the difference from `from` to `to` applied. */
export function applyDifference(current: EditorProject, from: EditorProject, to: EditorProject): EditorProject {
  const a = flatten(from);
  const b = flatten(to);
  const now = flatten(current);

  const mediaBin = applyList(current.mediaBin, a.assets, b.assets);
  const markers = applyList(current.timeline.markers, a.markers, b.markers).sort((x, y) => x.time - y.time);

  const trackFields = applyList(
    current.timeline.tracks.map(({ clips: _clips, ...fields }) => fields),
    a.tracks,
    b.tracks,
  );

  // Clips: patched in place, then grouped by their (possibly patched) track.
  const clips = new Map<string, Clip>();
  for (const [id, { value }] of now.clips) {
    const before = a.clips.get(id);
    const after = b.clips.get(id);
    if (before && !after) continue;
    clips.set(id, before && after ? patchFields(value, before.value, after.value) : value);
  }
  for (const [id, { value }] of b.clips) if (!a.clips.has(id) && !clips.has(id)) clips.set(id, value);

  const tracks: Track[] = trackFields.map((fields) => {
    const existing = current.timeline.tracks.find((track) => track.id === fields.id)?.clips ?? [];
    const ordered: Clip[] = [];
    for (const clip of existing) {
      const next = clips.get(clip.id);
      if (next && next.trackId === fields.id) ordered.push(next);
    }
    const arriving = [...clips.values()]
      .filter((clip) => clip.trackId === fields.id && !ordered.some((entry) => entry.id === clip.id))
      .map((clip) => ({ clip, index: b.clips.get(clip.id)?.index ?? Number.MAX_SAFE_INTEGER }))
      .sort((x, y) => x.index - y.index);
    for (const { clip, index } of arriving) ordered.splice(Math.min(index, ordered.length), 0, clip);
    return { ...fields, clips: ordered };
  });

  const kept = new Set(tracks.flatMap((track) => track.clips.map((clip) => clip.id)));
  const duration = timelineDuration(tracks);
  return {
    ...current,
    mediaBin,
    timeline: { tracks, duration, markers },
    playhead: Math.min(duration, Math.max(0, current.playhead)),
    selection: { clipIds: current.selection.clipIds.filter((id) => kept.has(id)) },
  };
}
