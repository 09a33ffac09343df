/** The recently opened projects, shared by the welcome page and the title bar: paths, most recent first. */

export const RECENT_PROJECTS_STORAGE_KEY = 'projects';

/** The stored list; unreadable text or a non-list reads as empty, and empty entries are dropped. */
export function readRecentProjects(): string[] {
  try {
    const text = window.localStorage.getItem(RECENT_PROJECTS_STORAGE_KEY);
    if (!text) return [];
    const value: unknown = JSON.parse(text);
    if (!Array.isArray(value)) return [];
    return value.filter((entry): entry is string => typeof entry === 'string' && entry !== '');
  } catch {
    return [];
  }
}

export function writeRecentProjects(paths: string[]): void {
  window.localStorage.setItem(RECENT_PROJECTS_STORAGE_KEY, JSON.stringify(paths));
}

/** The project's name: its file name without the ".tavro" ending; the whole path when that is empty. */
export function projectNameOf(path: string): string {
  if (!path) return '';
  const last = path.replace(/\\/g, '/').split('/').pop() ?? '';
  if (last === '') return path;
  return last.endsWith('.tavro') ? last.slice(0, -'.tavro'.length) : last;
}
