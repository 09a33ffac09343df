/**
 * The edit the studio editor hands back to the Add Task page (cut segments,
 * added clips, a studio plan), and opening the editor for the current input.
 */

import { useEffect, useState } from 'react';
import type { StudioPlan } from '../../../bridge/records';
import { readMediaInfo } from '../../../bridge/processingCommands';
import type { VideoSegment } from '../queue/types';
import type { MediaInfo } from './mediaStats';
import {
  clearHandoff,
  getStudioEditorStarter,
  getVideoEditorState,
  setEditorOrigin,
  subscribeVideoEditor,
  type EditSummary,
} from './sources/editorHandoff';
import { getTaskFormState } from './taskFormStore';
import { navigateTo } from '../../../stores/navigationStore';
import { MESSAGES } from './addTaskForm';

export interface EditState {
  edited: boolean;
  summary: EditSummary | null;
  segments: VideoSegment[] | null;
  clips: unknown;
  studioPlan: StudioPlan | null;
}

export const NO_EDIT: EditState = { edited: false, summary: null, segments: null, clips: null, studioPlan: null };

/** The summary of a hand-over, when its counts and duration read as finite numbers. */
export function readEditSummary(value: unknown): EditSummary | null {
  if (!value || typeof value !== 'object') return null;
  const record = value as Record<string, unknown>;
  const totalSegments = Number(record.totalSegments);
  const totalDuration = Number(record.totalDuration);
  const additionalClipsCount = Number(record.additionalClipsCount);
  if (![totalSegments, totalDuration, additionalClipsCount].every(Number.isFinite)) return null;
  return { totalSegments, totalDuration, additionalClipsCount, hasAdditionalClips: Boolean(record.hasAdditionalClips) };
}

const hasEntries = (value: unknown): boolean =>
  Array.isArray(value) ? value.length > 0 : Boolean(value) && typeof value === 'object' && Object.keys(value as object).length > 0;

export function useEditorHandoff(setFormError: (error: string | null) => void) {
  const [edit, setEdit] = useState<EditState>(NO_EDIT);
  const [openingEditor, setOpeningEditor] = useState(false);

  // The studio editor's hand-over: at opening, on window focus and on every change of its store.
  useEffect(() => {
    const takeOver = () => {
      const { handoff } = getVideoEditorState();
      if (!handoff.completed) return;
      const segments = Array.isArray(handoff.segments) && handoff.segments.length > 0 ? (handoff.segments as VideoSegment[]) : null;
      setEdit({
        edited: Boolean(segments) || Boolean(handoff.studioPlan),
        summary: readEditSummary(handoff.summary),
        segments,
        clips: hasEntries(handoff.clips) ? handoff.clips : null,
        studioPlan: handoff.studioPlan ?? null,
      });
      getStudioEditorStarter().setActiveStudioPlan(handoff.studioPlan ?? null);
      clearHandoff();
    };
    takeOver();
    window.addEventListener('focus', takeOver);
    const stop = subscribeVideoEditor(takeOver);
    return () => {
      window.removeEventListener('focus', takeOver);
      stop();
    };
  }, []);

  /** A new input drops the edit of the old one. */
  const forgetEdit = () => {
    setEdit(NO_EDIT);
    getStudioEditorStarter().setActiveStudioPlan(null);
  };

  const openEditor = async (input: string, thumbnail: string) => {
    if (!input || openingEditor) return;
    setOpeningEditor(true);
    try {
      const info = await readMediaInfo<MediaInfo>(input);
      const duration = info?.raw?.duration_seconds ?? 0;
      if (!duration) {
        setFormError(MESSAGES.noDuration);
        return;
      }
      const starter = getStudioEditorStarter();
      const thumbnailPath = thumbnail || getTaskFormState().thumbnail || undefined;
      const session = {
        videoPath: input,
        duration,
        ...(typeof info.raw?.fps === 'number' ? { fps: info.raw.fps } : {}),
        ...(info.resolution ? { resolution: info.resolution } : {}),
        ...(thumbnailPath ? { thumbnail: thumbnailPath } : {}),
      };
      const clips = edit.clips as { original?: unknown; additional?: unknown } | null;
      const clipSet =
        clips && !Array.isArray(clips) && typeof clips.original === 'string'
          ? { firstClip: clips.original, addedClips: Array.isArray(clips.additional) ? (clips.additional as string[]) : [] }
          : undefined;
      const restored = starter.initializeFromPersistedEdits({ ...session, segments: edit.segments ?? [], ...(clipSet ? { clipSet } : {}) });
      if (!restored) starter.initializeNewEditor(session);
      setEditorOrigin('addtask');
      navigateTo('videoeditor');
      setFormError(null);
    } catch (error) {
      console.error('[AddTask] Opening the editor failed:', error);
      setFormError(MESSAGES.editorFailed);
    } finally {
      setOpeningEditor(false);
    }
  };

  return { edit, forgetEdit, openEditor, openingEditor };
}
