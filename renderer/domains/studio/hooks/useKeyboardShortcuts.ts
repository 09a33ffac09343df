/** The editor's keyboard shortcuts, listened for on the window while the editor is shown. */

import { useEffect, useRef } from 'react';
import { getClipsAtTime } from '../engine/TimelineEngine';
import type { ToolType } from '../engine/types';
import type { EditorActions } from '../store/editorActions';
import { getEditorStore } from '../store/editorStore';

export interface ShortcutTargets {
  actions: EditorActions;
  togglePlayPause(): void;
  jkl(key: 'j' | 'k' | 'l'): void;
  stepFrame(direction: 1 | -1): void;
  /** Moves both the project playhead and the playback position. */
  seek(time: number): void;
  /** The playback position. */
  currentTime(): number;
}

const TOOL_KEYS: Record<string, ToolType> = { v: 'select', t: 'trim', c: 'razor', h: 'hand' };

function isTyping(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  const tag = target.tagName;
  return tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT' || target.isContentEditable;
}

/** Handles one key; answers whether it was an editor shortcut. */
export function handleEditorKey(event: KeyboardEvent, targets: ShortcutTargets): boolean {
  const ctrl = event.ctrlKey || event.metaKey;
  const key = event.key;
  const lower = key.length === 1 ? key.toLowerCase() : key;
  const { actions } = targets;
  const project = getEditorStore().project;
  const duration = project?.timeline.duration ?? 0;
  if (ctrl) {
    if (lower === 'z') {
      if (event.shiftKey) actions.redo();
      else actions.undo();
      return true;
    }
    if (lower === 'a') {
      actions.selectAll();
      return true;
    }
    return false;
  }
  switch (key) {
    case ' ':
      targets.togglePlayPause();
      return true;
    case 'ArrowLeft':
    case 'ArrowRight': {
      const direction = key === 'ArrowLeft' ? -1 : 1;
      if (event.shiftKey) targets.seek(Math.max(0, targets.currentTime() + direction));
      else targets.stepFrame(direction);
      return true;
    }
    case 'Home':
      targets.seek(0);
      return true;
    case 'End':
      targets.seek(duration);
      return true;
    case 'Delete':
    case 'Backspace':
      actions.deleteSelected();
      return true;
    case 'Escape':
      actions.deselectAll();
      return true;
    case '=':
    case '+':
      actions.zoom(0.2);
      return true;
    case '-':
      actions.zoom(-0.2);
      return true;
    default:
      break;
  }
  if (lower === 'j' || lower === 'k' || lower === 'l') {
    targets.jkl(lower);
    return true;
  }
  if (lower === 's' && project) {
    const time = targets.currentTime();
    const clips = getClipsAtTime(project, time);
    const clip = clips.find((entry) => project.selection.clipIds.includes(entry.id)) ?? clips[0];
    if (clip) actions.splitClip(clip.id, time);
    return true;
  }
  if (lower === 'm') {
    actions.addMarker(targets.currentTime(), 'Marker');
    return true;
  }
  if (Object.hasOwn(TOOL_KEYS, lower)) {
    actions.setTool(TOOL_KEYS[lower]!);
    return true;
  }
  return false;
}

export function useKeyboardShortcuts(targets: ShortcutTargets, enabled = true): void {
  const ref = useRef(targets);
  ref.current = targets;
  useEffect(() => {
    if (!enabled) return undefined;
    const onKeyDown = (event: KeyboardEvent) => {
      if (isTyping(event.target)) return;
      if (handleEditorKey(event, ref.current)) event.preventDefault();
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [enabled]);
}
