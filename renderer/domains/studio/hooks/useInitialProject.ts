/** The editor's project at its first display without one. */

import { useEffect } from 'react';
import { takePendingEditorSession } from '../../processing/taskForm/sources/editorHandoff';
import type { EditorProject } from '../engine/types';
import { videoEditorStarter } from '../services/videoEditorManager';
import type { EditorActions } from '../store/editorActions';

/** A session that arrived before the editor loaded, else a full project; nothing when one is open. */
export function useInitialProject(project: EditorProject | null, actions: EditorActions): void {
  useEffect(() => {
    if (project) return;
    const session = takePendingEditorSession();
    if (session && (videoEditorStarter.initializeFromPersistedEdits(session) || (videoEditorStarter.initializeNewEditor(session), true))) return;
    actions.initFullProject();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
}
