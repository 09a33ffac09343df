/** Which paths may serve as checkpoints, partial outputs and final outputs of a stopped item. */

import { copyFileToCheckpoint } from '../../../frontendCommandBridge';
import { appendTerminalLog } from '../../terminal/terminalStore';
import { errorText } from './errorText';
import { lastPathElement } from '../../../bridge/fileSystem';
import { partialOutputPath, resolveExpectedOutputPath } from './outputFiles';

export { partialOutputPath, resolveExpectedOutputPath };

const normalized = (path: string) => path.replace(/\\/g, '/').toLowerCase();

/** Not empty, no trailing separator, and the last element ends in "." and 2 to 5 letters or digits. */
export function isLikelyFilePath(path: string | null | undefined): path is string {
  if (!path || /[\\/]$/.test(path)) return false;
  return /\.[A-Za-z0-9]{2,5}$/.test(lastPathElement(path));
}

const RESUME_TAIL_NAME = /\.resume-tail(\.[^.]+)?$/i;
const PARTIAL_NAME = /\.partial(\.[^.]+)?$/i;

/** A file that may be the user's final output: not a temporary copy, not a tail clip, not the source. */
export function isValidFinalOutputCandidate(path: string | null | undefined, sourcePath?: string | null): path is string {
  if (!isLikelyFilePath(path)) return false;
  const lower = normalized(path);
  if (lower.includes('/.tavro/temp/')) return false;
  const name = lastPathElement(lower);
  if (name.includes('partial_checkpoint_') || name.includes('resume_tail_') || RESUME_TAIL_NAME.test(name) || PARTIAL_NAME.test(name)) return false;
  if (sourcePath && normalized(sourcePath) === lower) return false;
  return true;
}

/** Copies a partial output into the application's temporary folder; answers the copy's path or null. */
export async function moveCheckpointToAppTemp(path: string | null | undefined, itemId: string): Promise<string | null> {
  if (!isLikelyFilePath(path)) return null;
  try {
    const destination = await copyFileToCheckpoint(path, itemId);
    appendTerminalLog(`[tavro] Checkpoint saved to app temp: ${destination}`);
    return destination;
  } catch (error) {
    appendTerminalLog(`[tavro] Checkpoint capture failed: ${errorText(error)}`);
    return null;
  }
}

