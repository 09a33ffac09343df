/** The editor's in-memory store: the project, playback, the active tool and the dirty flag. */

import { createStore } from '../../../utils/createStore';
import type { ReadableStore } from '../../../utils/useStore';
import type { EditorProject, PlaybackInfo, ToolType } from '../engine/types';

export interface EditorStoreState {
  project: EditorProject | null;
  playback: PlaybackInfo;
  activeTool: ToolType;
  isDirty: boolean;
}

const store = createStore<EditorStoreState>({
  project: null,
  playback: { state: 'stopped', currentTime: 0, shuttleSpeed: 0 },
  activeTool: 'select',
  isDirty: false,
});

export function getEditorStore(): EditorStoreState {
  return store.get();
}

/** The editor record, to follow with `useStore`. */
export const editorState: ReadableStore<EditorStoreState> = store;

export function setProject(project: EditorProject | null): void {
  store.update({ project, isDirty: false });
}

export function updateProject(change: (project: EditorProject) => EditorProject): void {
  const { project } = store.get();
  if (!project) return;
  const next = change(project);
  if (next === project) return;
  store.update({ project: next, isDirty: true });
}

export function setPlaybackAndPlayhead(playback: PlaybackInfo): void {
  const { project } = store.get();
  if (!project) {
    store.update({ playback });
    return;
  }
  const playhead = Math.min(project.timeline.duration, Math.max(0, playback.currentTime));
  store.update({ playback, project: playhead === project.playhead ? project : { ...project, playhead } });
}

export function setActiveTool(activeTool: ToolType): void {
  store.update({ activeTool });
}

/** Back to the start state (tests and a new window). */
export function resetEditorStore(): void {
  store.reset();
}
