/**
 * Undo and redo that also draw the screen again: the history lives outside the store, so the
 * toolbar's undo and redo buttons learn of a new step only through this refresh.
 */

import { useState } from 'react';
import type { EditorActions } from '../store/editorActions';

export function useHistoryRefresh(actions: EditorActions) {
  const [, setHistoryTick] = useState(0);
  const bumpHistory = () => setHistoryTick((tick) => tick + 1);
  const undo = () => {
    actions.undo();
    bumpHistory();
  };
  const redo = () => {
    actions.redo();
    bumpHistory();
  };
  return { bumpHistory, undo, redo };
}
