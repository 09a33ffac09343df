/**
 * The editing actions of the studio editor over the editor store. Recorded
 * actions go through the undo history; a drag (move or trim) is recorded as
 * one step when it ends, so undo steps back through moves and trims too and
 * never discards edits made after the step it reverts.
 */

import { applyDifference } from '../engine/documentDiff';
import { HistoryManager } from '../engine/HistoryManager';
import * as engine from '../engine/TimelineEngine';
import type { TrackPatch } from '../engine/TimelineEngine';
import type { ClipEffect, EditorProject, MediaAsset, ToolType } from '../engine/types';
import { getEditorStore, setActiveTool, setProject, updateProject } from './editorStore';

export type LaneHint = 'new-above' | 'new-below';

export interface EditorActions {
  history: HistoryManager;
  deleteSelected(): void;
  splitClip(clipId: string, time: number): void;
  addEffect(clipId: string, effect: ClipEffect): void;
  removeEffect(clipId: string, effectId: string): void;
  updateEffect(clipId: string, effectId: string, patch: Partial<ClipEffect>): void;
  removeAsset(assetId: string): void;
  addAsset(asset: MediaAsset): void;
  addMarker(time: number, label: string): void;
  moveClip(clipId: string, trackId: string, position: number, hint?: LaneHint): void;
  trimIn(clipId: string, time: number): void;
  trimOut(clipId: string, time: number): void;
  beginGesture(): void;
  endGesture(): void;
  selectClip(clipId: string, additive: boolean): void;
  selectAll(): void;
  deselectAll(): void;
  seek(time: number): void;
  zoom(delta: number, anchorTime?: number): void;
  scroll(dx: number, dy: number): void;
  setView(patch: Partial<EditorProject['viewState']>): void;
  updateTrack(trackId: string, patch: TrackPatch): void;
  setMode(mode: EditorProject['mode']): void;
  placeAsset(assetId: string, trackId: string | null, time: number, hint?: LaneHint): void;
  initFullProject(): void;
  setTool(tool: ToolType): void;
  setProject(project: EditorProject | null): void;
  undo(): void;
  redo(): void;
}

interface Gesture {
  before: EditorProject;
  label: string | null;
  /** The lane this drag created, reused by every later move above or below the lanes. */
  createdLane: string | null;
}

export function createEditorActions(history = new HistoryManager()): EditorActions {
  let gesture: Gesture | null = null;
  const current = () => getEditorStore().project;

  /** Records a step from `before` to `after`; redo and undo apply the difference to the project of that moment. */
  const recordStep = (label: string, before: EditorProject, after: EditorProject, applied: boolean) => {
    let done = applied;
    history[applied ? 'record' : 'execute']({
      label,
      execute: () => {
        if (!done) {
          done = true;
          updateProject(() => after);
          return;
        }
        updateProject((project) => applyDifference(project, before, after));
      },
      undo: () => updateProject((project) => applyDifference(project, after, before)),
    });
  };

  const recorded = (label: string, operation: (project: EditorProject) => EditorProject) => {
    const before = current();
    if (!before) return;
    const after = operation(before);
    if (after === before) return;
    recordStep(label, before, after, false);
  };

  const live = (label: string, operation: (project: EditorProject) => EditorProject) => {
    if (gesture && gesture.label === null) gesture.label = label;
    updateProject(operation);
  };

  const assetOf = (project: EditorProject, clipId: string) => {
    const found = engine.findClip(project, clipId);
    return found ? engine.getAsset(project, found.clip.assetId) : undefined;
  };

  const updateEffects = (clipId: string, change: (effects: ClipEffect[]) => ClipEffect[]) => (project: EditorProject) => {
    const found = engine.findClip(project, clipId);
    return found ? engine.updateClip(project, clipId, { effects: change(found.clip.effects) }) : project;
  };

  return {
    history,
    deleteSelected() {
      const project = current();
      if (!project || project.selection.clipIds.length === 0) return;
      recorded('Delete clips', (p) => engine.removeClips(p, p.selection.clipIds));
    },
    splitClip(clipId, time) {
      recorded('Split clip', (p) => engine.splitAtPlayhead(p, clipId, time));
    },
    addEffect(clipId, effect) {
      recorded('Add effect', updateEffects(clipId, (effects) => [...effects, effect]));
    },
    removeEffect(clipId, effectId) {
      recorded('Remove effect', updateEffects(clipId, (effects) => effects.filter((effect) => effect.id !== effectId)));
    },
    updateEffect(clipId, effectId, patch) {
      updateProject(updateEffects(clipId, (effects) => effects.map((effect) => (effect.id === effectId ? { ...effect, ...patch } : effect))));
    },
    removeAsset(assetId) {
      recorded('Remove asset', (p) => engine.removeAsset(p, assetId));
    },
    addAsset(asset) {
      updateProject((p) => engine.addAsset(p, asset));
    },
    addMarker(time, label) {
      recorded('Add marker', (p) => engine.addMarker(p, time, label));
    },
    moveClip(clipId, trackId, position, hint) {
      if (!hint) {
        live('Move clip', (p) => engine.moveClip(p, clipId, trackId, position));
        return;
      }
      live('Move clip', (p) => {
        const reuse = gesture?.createdLane;
        if (reuse && p.timeline.tracks.some((track) => track.id === reuse)) return engine.moveClip(p, clipId, reuse, position);
        const inserted = engine.insertLaneBeside(p, trackId, hint);
        if (!inserted) return p;
        if (gesture) gesture.createdLane = inserted.trackId;
        return engine.moveClip(inserted.project, clipId, inserted.trackId, position);
      });
    },
    trimIn(clipId, time) {
      live('Trim clip', (p) => engine.trimClip(p, clipId, 'in', time, assetOf(p, clipId)));
    },
    trimOut(clipId, time) {
      live('Trim clip', (p) => engine.trimClip(p, clipId, 'out', time, assetOf(p, clipId)));
    },
    beginGesture() {
      const project = current();
      gesture = project ? { before: project, label: null, createdLane: null } : null;
    },
    endGesture() {
      const finished = gesture;
      gesture = null;
      const after = current();
      if (!finished || !finished.label || !after || after === finished.before) return;
      recordStep(finished.label, finished.before, after, true);
    },
    selectClip(clipId, additive) {
      updateProject((p) => engine.selectClip(p, clipId, additive));
    },
    selectAll() {
      updateProject(engine.selectAll);
    },
    deselectAll() {
      updateProject(engine.deselectAll);
    },
    seek(time) {
      updateProject((p) => engine.seekTo(p, time));
    },
    zoom(delta, anchorTime) {
      updateProject((p) => engine.zoomTimeline(p, delta, anchorTime));
    },
    scroll(dx, dy) {
      updateProject((p) =>
        engine.updateView(p, { scrollX: Math.max(0, p.viewState.scrollX + dx), scrollY: Math.max(0, p.viewState.scrollY + dy) }),
      );
    },
    setView(patch) {
      updateProject((p) => engine.updateView(p, patch));
    },
    updateTrack(trackId, patch) {
      updateProject((p) => engine.updateTrack(p, trackId, patch));
    },
    setMode(mode) {
      updateProject((p) => (p.mode === mode ? p : { ...p, mode }));
    },
    placeAsset(assetId, trackId, time, hint) {
      updateProject((p) => placeAssetOnTimeline(p, assetId, trackId, time, hint));
    },
    initFullProject() {
      setProject(engine.initFullProject());
      history.clear();
    },
    setTool(tool) {
      setActiveTool(tool);
    },
    setProject(project) {
      setProject(project);
    },
    undo() {
      history.undo();
    },
    redo() {
      history.redo();
    },
  };
}

const overlaps = (clip: { position: number; duration: number }, start: number, end: number) =>
  start < clip.position + clip.duration && end > clip.position;

/** Places a whole media-bin asset at the time: on a free unlocked video lane, a new one when none is free. */
export function placeAssetOnTimeline(
  project: EditorProject,
  assetId: string,
  trackId: string | null,
  time: number,
  hint?: LaneHint,
): EditorProject {
  const asset = engine.getAsset(project, assetId);
  if (!asset) return project;
  const position = Math.max(0, time);
  const length = Math.max(0.001, asset.duration);
  let next = project;
  const usable = (id: string | null) => next.timeline.tracks.find((track) => track.id === id && track.type === 'video' && !track.locked);
  let target = usable(trackId) ?? next.timeline.tracks.find((track) => track.type === 'video' && !track.locked);
  if (hint && target) {
    const inserted = engine.insertLaneBeside(next, target.id, hint);
    if (inserted) {
      next = inserted.project;
      target = usable(inserted.trackId);
    }
  }
  const busy = (track: { clips: { position: number; duration: number }[] }) =>
    track.clips.some((clip) => overlaps(clip, position, position + length));
  if (!target || busy(target)) {
    const other = next.timeline.tracks.find((track) => track.type === 'video' && !track.locked && track.id !== target?.id && !busy(track));
    if (other) target = other;
    else {
      next = engine.addTrack(next, 'video');
      target = next.timeline.tracks.at(-1)!;
    }
  }
  return engine.addClip(next, target.id, asset.id, position, 0, asset.duration);
}
