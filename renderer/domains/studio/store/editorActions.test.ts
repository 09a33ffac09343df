import { beforeEach, describe, expect, it } from 'vitest';
import * as engine from '../engine/TimelineEngine';
import type { EditorProject, MediaAsset } from '../engine/types';
import { createEditorActions, placeAssetOnTimeline } from './editorActions';
import { getEditorStore, resetEditorStore, setProject } from './editorStore';

const asset = (id: string, duration: number): MediaAsset => ({ id, filePath: `/v/${id}.mp4`, type: 'video', duration, label: id });
const project = () => getEditorStore().project!;
const lanes = (p: EditorProject) => p.timeline.tracks.map((track) => `${track.name}:${track.clips.length}`);

function start(): { clipId: string; actions: ReturnType<typeof createEditorActions> } {
  let p = engine.addAsset(engine.initFullProject(), asset('a', 10));
  p = engine.addClip(p, p.timeline.tracks[1]!.id, 'a', 0, 0, 10);
  setProject(p);
  return { clipId: p.timeline.tracks[1]!.clips[0]!.id, actions: createEditorActions() };
}

beforeEach(() => resetEditorStore());

describe('editor actions and undo', () => {
  it('undoing an earlier step keeps the moves and trims made after it', () => {
    const { clipId, actions } = start();
    actions.addMarker(1, 'Marker');
    // An unrecorded move outside any drag, then a trim inside a drag.
    actions.moveClip(clipId, project().timeline.tracks[2]!.id, 4);
    actions.beginGesture();
    actions.trimOut(clipId, 6);
    actions.endGesture();
    expect(actions.history.undoLabel()).toBe('Trim clip');
    actions.undo(); // the trim
    actions.undo(); // the marker
    const clip = engine.findClip(project(), clipId)!;
    expect(project().timeline.markers).toEqual([]);
    expect(clip.clip.position).toBe(4);
    expect(clip.track.name).toBe('V2');
    expect(clip.clip.outPoint).toBe(10);
    actions.redo();
    expect(project().timeline.markers).toHaveLength(1);
    expect(engine.findClip(project(), clipId)!.clip.position).toBe(4);
  });

  it('undo of a split keeps a later move of the left part', () => {
    const { clipId, actions } = start();
    actions.splitClip(clipId, 4);
    actions.moveClip(clipId, engine.findClip(project(), clipId)!.track.id, 20);
    actions.undo();
    expect(lanes(project())).toEqual(['Adj1:0', 'V1:1', 'V2:0', 'A1:0']);
    expect(engine.findClip(project(), clipId)!.clip).toMatchObject({ position: 20, duration: 10, outPoint: 10 });
    actions.redo();
    expect(lanes(project())).toEqual(['Adj1:0', 'V3:1', 'V1:1', 'V2:0', 'A1:0']);
  });

  it('records a drag as one step and undoes it whole', () => {
    const { clipId, actions } = start();
    actions.beginGesture();
    for (const position of [1, 2, 3, 7]) actions.moveClip(clipId, project().timeline.tracks[1]!.id, position);
    actions.endGesture();
    actions.undo();
    expect(engine.findClip(project(), clipId)!.clip.position).toBe(0);
    expect(actions.history.canUndo()).toBe(false);
  });

  it('creates at most one new lane while a clip is dragged above the lanes', () => {
    const { clipId, actions } = start();
    const v1 = project().timeline.tracks[1]!.id;
    actions.beginGesture();
    for (const position of [1, 2, 3]) actions.moveClip(clipId, v1, position, 'new-above');
    actions.endGesture();
    expect(lanes(project())).toEqual(['Adj1:0', 'V3:1', 'V1:0', 'V2:0', 'A1:0']);
    expect(engine.findClip(project(), clipId)!.clip.position).toBe(3);
  });

  it('keeps at most 100 undo steps and empties redo on a new step', () => {
    const { actions } = start();
    for (let i = 0; i < 101; i += 1) actions.addMarker(i, `m${i}`);
    let undone = 0;
    while (actions.history.canUndo()) {
      actions.undo();
      undone += 1;
    }
    expect(undone).toBe(100);
    expect(project().timeline.markers.map((m) => m.label)).toEqual(['m0']);
    actions.redo();
    actions.addMarker(500, 'new');
    expect(actions.history.canRedo()).toBe(false);
  });

  it('does not record a delete with an empty selection', () => {
    const { actions } = start();
    actions.deselectAll();
    actions.deleteSelected();
    expect(actions.history.canUndo()).toBe(false);
  });
});

describe('placing a media-bin asset', () => {
  const base = () => {
    let p = engine.addAsset(engine.addAsset(engine.initFullProject(), asset('a', 8)), asset('b', 10));
    return engine.addClip(p, p.timeline.tracks[1]!.id, 'a', 0, 0, 8);
  };

  it('goes to the next free video lane when the dropped-on lane is busy', () => {
    const p = base();
    const placed = placeAssetOnTimeline(p, 'b', p.timeline.tracks[1]!.id, 5);
    expect(lanes(placed)).toEqual(['Adj1:0', 'V1:1', 'V2:1', 'A1:0']);
  });

  it('appends a new video lane when every video lane is busy', () => {
    let p = base();
    p = engine.addClip(p, p.timeline.tracks[2]!.id, 'a', 0, 0, 8);
    const placed = placeAssetOnTimeline(p, 'b', p.timeline.tracks[1]!.id, 5);
    expect(lanes(placed)).toEqual(['Adj1:0', 'V1:1', 'V2:1', 'A1:0', 'V3:1']);
  });

  it('treats an audio or locked lane as the top-most free video lane', () => {
    const p = base();
    const onAudio = placeAssetOnTimeline(p, 'b', p.timeline.tracks[3]!.id, 20);
    expect(lanes(onAudio)).toEqual(['Adj1:0', 'V1:2', 'V2:0', 'A1:0']);
  });

  it('inserts a new lane for a lane hint', () => {
    const p = base();
    const placed = placeAssetOnTimeline(p, 'b', p.timeline.tracks[1]!.id, 0, 'new-below');
    expect(lanes(placed)).toEqual(['Adj1:0', 'V1:1', 'V3:1', 'V2:0', 'A1:0']);
  });
});
