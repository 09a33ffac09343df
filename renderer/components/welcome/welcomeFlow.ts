/** The welcome page's decisions: the recent list it keeps, the settings it puts back and how it enters the main page. */

import { setLaunchIntent } from '../../domains/launch/launchIntent';
import { readRecentProjects, writeRecentProjects } from '../../services/projects/recentProjects';
import { checkProjectsExistence, type RecentProjectEntry } from '../../bridge/projectCommands';
import { updateNavigation } from '../../stores/navigationStore';
import { SETTINGS_STORAGE_KEY, updateSettings } from '../../domains/settings/settingsStore';
import { readStoredAuthUser } from '../../domains/signIn';

/** Entries the welcome page shows and keeps. */
export const WELCOME_RECENT_LIMIT = 7;

/** The list with the path in front and without its other occurrences. */
export function rememberedList(path: string, stored: string[] = readRecentProjects()): string[] {
  return [path, ...stored.filter((entry) => entry !== path)];
}

/**
 * Stores the list (non-empty entries, at most seven) at once, then asks the
 * back end which of them still exist. A failure shows no recent projects and
 * keeps the stored list.
 */
export async function syncRecentProjects(list: string[]): Promise<RecentProjectEntry[]> {
  const kept = list.filter((entry) => typeof entry === 'string' && entry !== '').slice(0, WELCOME_RECENT_LIMIT);
  try {
    writeRecentProjects(kept);
  } catch (error) {
    console.error('Failed to store recent projects:', error);
  }
  try {
    const entries = await checkProjectsExistence(kept);
    return Array.isArray(entries) ? entries : [];
  } catch (error) {
    console.error('Failed to sync recent projects:', error);
    return [];
  }
}

/** Opens the main page with the project open. */
export function openProjectPath(path: string): void {
  updateNavigation({ currentProject: path });
  setLaunchIntent();
  window.location.replace('./App.html');
}

export function continueWithoutProject(): void {
  setLaunchIntent();
  window.location.replace('./App.html');
}

/**
 * Puts the stored tile and shape settings back through the settings store,
 * with their defaults in place of absent or empty values.
 */
export function reapplyStoredSettings(): void {
  let text: string | null;
  try {
    text = window.localStorage.getItem(SETTINGS_STORAGE_KEY);
  } catch {
    return;
  }
  if (text === null) return;
  try {
    const stored: unknown = JSON.parse(text);
    if (stored === null || typeof stored !== 'object' || Array.isArray(stored)) throw new Error('not a settings record');
    const record = stored as Record<string, unknown>;
    const orDefault = <T,>(value: unknown, fallback: T): T => (value === undefined || value === null ? fallback : (value as T));
    const textOrDefault = (value: unknown, fallback: string) => (typeof value === 'string' && value !== '' ? value : fallback);
    updateSettings({
      numStreams: orDefault(record.numStreams, 2),
      fp16: orDefault(record.fp16, true),
      preview: orDefault(record.preview, true),
      tiling: orDefault(record.tiling, false),
      tileRes: textOrDefault(record.tileRes, '512x512'),
      shapeRes: textOrDefault(record.shapeRes, '1080x1920'),
      shapesOverride: orDefault(record.shapesOverride, false),
    });
    console.log('[Welcome] Loaded legacy settings into settingsStore');
  } catch (error) {
    console.error('[Welcome] Failed to load settings:', error);
  }
}

export interface StoredUser {
  displayName: string | null;
  email: string | null;
  photoURL: string | null;
}

/** The signed-in user the sign-in stored, as the welcome page shows it; an unreadable record counts as no user. */
export function readStoredUser(): StoredUser | null {
  const record: Partial<Record<keyof StoredUser, unknown>> | null = readStoredAuthUser();
  if (!record) return null;
  const textOf = (member: unknown) => (typeof member === 'string' ? member : null);
  return { displayName: textOf(record.displayName), email: textOf(record.email), photoURL: textOf(record.photoURL) };
}
