/**
 * File access through the desktop shell's file-system and
 * path plug-ins. The shell confines every call to the application's folders
 * and the files the user picked.
 */

import { invokeCommand } from '../frontendCommandBridge';
import type { FileStat } from './records';
export type { FileStat } from './records';

export const fileSystem = {
  exists(path: string): Promise<boolean> {
    return invokeCommand('plugin:fs|exists', { path });
  },
  stat(path: string): Promise<FileStat> {
    return invokeCommand('plugin:fs|stat', { path });
  },
  remove(path: string, options: { recursive?: boolean } = {}): Promise<void> {
    return invokeCommand('plugin:fs|remove', { path, recursive: options.recursive === true });
  },
  mkdir(path: string, options: { recursive?: boolean } = {}): Promise<void> {
    return invokeCommand('plugin:fs|mkdir', { path, recursive: options.recursive === true });
  },
  appDataDir(): Promise<string> {
    return invokeCommand('plugin:path|resolve_directory', { directory: 'appData' });
  },
  join(...paths: string[]): Promise<string> {
    return invokeCommand('plugin:path|join', { paths });
  },
};

/** Joins a folder and a name with "/", adding none when the folder already ends with a separator. */
export function joinFolderAndName(folder: string, name: string): string {
  return /[\\/]$/.test(folder) ? `${folder}${name}` : `${folder}/${name}`;
}

/** Last element of a path, split at "/" or "\". */
export function lastPathElement(path: string): string {
  const parts = path.split(/[\\/]/);
  return parts[parts.length - 1] ?? '';
}

/** Removes each existing file; every failure is ignored. */
export async function cleanupFiles(paths: readonly (string | null | undefined)[]): Promise<void> {
  for (const path of paths) {
    if (!path) continue;
    try {
      if (await fileSystem.exists(path)) await fileSystem.remove(path);
    } catch {
      // best effort
    }
  }
}

/** Removes an existing folder with everything in it; every failure is ignored. */
export async function cleanupDir(path: string | null | undefined): Promise<void> {
  if (!path) return;
  try {
    if (await fileSystem.exists(path)) await fileSystem.remove(path, { recursive: true });
  } catch {
    // best effort
  }
}
