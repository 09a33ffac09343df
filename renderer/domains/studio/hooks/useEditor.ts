/** The editor store as React state, with the editing actions of one mounted editor screen. */

import { useMemo } from 'react';
import { useStore } from '../../../utils/useStore';
import { createEditorActions, type EditorActions } from '../store/editorActions';
import { editorState, type EditorStoreState } from '../store/editorStore';

export function useEditorState(): EditorStoreState {
  return useStore(editorState);
}

export function useEditor(): EditorStoreState & { actions: EditorActions } {
  const state = useEditorState();
  // The history belongs to the mounted screen: a new screen starts with an empty one.
  const actions = useMemo(() => createEditorActions(), []);
  return { ...state, actions };
}
