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
  return invokeCommand<string | null>('create_project');
}

export function openProject(): Promise<string | null> {
  return invokeCommand<string | null>('open_project');
}

/** The entries of the given paths that exist, in the given order. */
export function checkProjectsExistence(projects: string[]): Promise<RecentProjectEntry[]> {
  return invokeCommand<RecentProjectEntry[]>('check_projects_existence', { projects });
}
