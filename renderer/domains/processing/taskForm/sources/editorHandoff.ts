/**
 * The hand-over between the studio editor and the Add Task page: the editor
 * leaves its cut list, clips and plan here when the user finishes editing,
 * and the page takes them over and clears the hand-over. Opening the editor
 * from the page goes through `openStudioEditor`, which the editor provides.
 */

import type { StudioPlan } from '../../../../bridge/records';
import { createStore, type StoreListener } from '../../../../utils/createStore';
import type { ReadableStore } from '../../../../utils/useStore';

export interface EditSummary {
  totalSegments: number;
  /** Seconds. */
  totalDuration: number;
  hasAdditionalClips: boolean;
  additionalClipsCount: number;
}

export interface EditorHandoff {
  completed: boolean;
  segments: unknown[];
  clips: unknown;
  summary: Record<string, unknown> | null;
  studioPlan: StudioPlan | null;
}

export type EditorOrigin = 'addtask' | 'nodeeditor' | 'standalone';

export interface VideoEditorState {
  handoff: EditorHandoff;
  editorOrigin: EditorOrigin | null;
}

const EMPTY_HANDOFF: EditorHandoff = { completed: false, segments: [], clips: [], summary: null, studioPlan: null };

const store = createStore<VideoEditorState>({ handoff: EMPTY_HANDOFF, editorOrigin: null });

/** What a screen follows with `useStore`. */
export const videoEditorState: ReadableStore<VideoEditorState> = store;

export function getVideoEditorState(): VideoEditorState {
  return store.get();
}

export function subscribeVideoEditor(listener: StoreListener<VideoEditorState>): () => void {
  return store.subscribe(listener);
}

export function completeHandoff(handoff: Omit<EditorHandoff, 'completed'>): void {
  store.update({ handoff: { ...handoff, completed: true } });
}

export function clearHandoff(): void {
  store.update({ handoff: { ...EMPTY_HANDOFF } });
}

export function setEditorOrigin(origin: EditorOrigin): void {
  store.update({ editorOrigin: origin });
}

export interface EditorSession {
  videoPath: string;
  duration: number;
  fps?: number;
  resolution?: string;
  segments: unknown[];
  clipSet?: { firstClip: string; addedClips: string[] };
  thumbnail?: string;
}

/** What the studio editor does with a session: restore persisted edits (false when none) or start fresh. */
export interface StudioEditorStarter {
  initializeFromPersistedEdits(session: EditorSession): boolean;
  initializeNewEditor(session: Omit<EditorSession, 'segments' | 'clipSet'>): void;
  setActiveStudioPlan(plan: StudioPlan | null): void;
}

interface HandoffState {
  /** The session waiting for an editor that has not registered yet. */
  pendingSession: EditorSession | null;
  /** How the registered editor starts; the fallback until one registers. */
  starter: StudioEditorStarter | null;
}

const handoff = createStore<HandoffState>({ pendingSession: null, starter: null });

const FALLBACK_STARTER: StudioEditorStarter = {
  initializeFromPersistedEdits(session) {
    if (session.segments.length === 0) return false;
    handoff.update({ pendingSession: session });
    return true;
  },
  initializeNewEditor(session) {
    handoff.update({ pendingSession: { ...session, segments: [] } });
  },
  // Without an editor there is no plan to keep: the editor compiles its own when it opens.
  setActiveStudioPlan() {},
};

/** The studio editor registers how it starts; until then sessions wait for it here. */
export function registerStudioEditorStarter(next: StudioEditorStarter | null): void {
  handoff.update({ starter: next });
}

export function getStudioEditorStarter(): StudioEditorStarter {
  return handoff.get().starter ?? FALLBACK_STARTER;
}

/** The session waiting for an editor that has not registered yet (taken once). */
export function takePendingEditorSession(): EditorSession | null {
  const session = handoff.get().pendingSession;
  handoff.update({ pendingSession: null });
  return session;
}
