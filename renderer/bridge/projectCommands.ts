/** The back end's project-file commands: the chosen path, or null when the user cancelled the dialog. */

import { invokeCommand } from '../frontendCommandBridge';

export interface RecentProjectEntry {
  path: string;
  /** File name without its extension. */
  name: string;
  /** The path shortened for display. */
  display_path: string;
}

export function createProject(): Promise<string | null> {
  return invokeCommand('create_project');
}

export function openProject(): Promise<string | null> {
  return invokeCommand('open_project');
}

/** The entries of the given paths that exist, in the given order. */
export async function checkProjectsExistence(projects: string[]): Promise<RecentProjectEntry[]> {
  const answered = await invokeCommand('check_projects_existence', { projects });
  return answered.map(({ path, name, displayPath, display_path }) => ({ path, name, display_path: displayPath ?? display_path ?? path }));
}
