/** The editor store as React state, with the editing actions of one mounted editor screen. */

import { useMemo, useSyncExternalStore } from 'react';
import { createEditorActions, type EditorActions } from '../store/editorActions';
import { getEditorStore, subscribeEditor, type EditorStoreState } from '../store/editorStore';

export function useEditorState(): EditorStoreState {
  return useSyncExternalStore(subscribeEditor, getEditorStore, getEditorStore);
}

export function useEditor(): EditorStoreState & { actions: EditorActions } {
  const state = useEditorState();
  // The history belongs to the mounted screen: a new screen starts with an empty one.
  const actions = useMemo(() => createEditorActions(), []);
  return { ...state, actions };
}
