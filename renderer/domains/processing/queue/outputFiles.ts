/** Output names and paths of queue items. */

import { getProgressState } from '../telemetry/progressStore';
import { fileSystem, joinFolderAndName, lastPathElement } from '../../../bridge/fileSystem';
import type { QueueItem } from './types';

const HAS_EXTENSION = /\.[A-Za-z0-9]{2,5}$/;

/** Gives a name the container's extension unless it already ends in one. */
export function ensureFileExtension(name: string | null | undefined, container: string | null | undefined): string {
  if (!name || name.trim() === '') return '';
  const trimmed = name.trim();
  if (HAS_EXTENSION.test(lastPathElement(trimmed))) return trimmed;
  const target = (container ?? '').trim();
  if (target === '' || target === 'frames' || target === 'Frame Sequence') return trimmed;
  return trimmed + (target.startsWith('.') ? target : `.${target}`);
}

/** The dotted container the item's output gets ("frames" stays "frames"). */
export function resolveQueueItemOutputContainer(item: QueueItem): string {
  const structured = item.encoderSettings?.container;
  if (structured) return structured === 'frames' ? 'frames' : `.${structured}`;
  if (item.container) return item.container;
  return '.mp4';
}

export function normalizeQueueItemOutputFileName(item: QueueItem): string | undefined {
  if (!item.outputFileName) return item.outputFileName;
  return ensureFileExtension(item.outputFileName, resolveQueueItemOutputContainer(item));
}

/** Output folder + name when both are set. */
export function resolveExpectedOutputPath(item: Pick<QueueItem, 'outputPath' | 'outputFileName'>): string | undefined {
  if (!item.outputPath || !item.outputFileName) return undefined;
  return joinFolderAndName(item.outputPath, item.outputFileName);
}

/**
 * Where a job writes `outputPath` while it runs, and where a stopped job's partial output stays:
 * "<stem>.partial<.ext>" beside it. Only a finished job's file gets the output's own name.
 */
export function partialOutputPath(outputPath: string): string {
  const cut = Math.max(outputPath.lastIndexOf('/'), outputPath.lastIndexOf('\\'));
  const dot = outputPath.lastIndexOf('.');
  if (dot > cut + 1) return `${outputPath.slice(0, dot)}.partial${outputPath.slice(dot)}`;
  return `${outputPath}.partial`;
}

/** Where the item's finished output lies: the resumed final file, the expected path, or the last reported one. */
export function resolveQueueItemOutputPath(item: QueueItem): string | undefined {
  if (item.resumeFinalOutputPath) return item.resumeFinalOutputPath;
  const expected = resolveExpectedOutputPath(item);
  if (expected) return expected;
  const reported = getProgressState().lastOutputPath;
  return reported ? reported : undefined;
}

/** `path` with "/" separators, without repeated separators or "." parts, and with ".." parts resolved. */
function normalizedPath(path: string): string {
  const absolute = /^[\\/]/.test(path);
  const parts: string[] = [];
  for (const part of path.split(/[\\/]+/)) {
    if (part === '' || part === '.') continue;
    if (part === '..' && parts.length > 0 && parts[parts.length - 1] !== '..') parts.pop();
    else parts.push(part);
  }
  return (absolute ? '/' : '') + parts.join('/');
}

/**
 * The refusal when the output path names the input file, else null: writing the output would
 * destroy the input while it is still read. (The back end also compares the files themselves.)
 */
export function outputOverInputText(output: string | null | undefined, input: string | null | undefined): string | null {
  if (!output || !input) return null;
  if (normalizedPath(output) !== normalizedPath(input)) return null;
  return `the output ${output} is the input file ${input}; choose another output name or folder`;
}

/** Name of a pipeline's final output when the item names none. */
export function generatePipelineFilename(item: QueueItem, options: { container?: string } = {}): string {
  const name = lastPathElement(item.inputVideo ?? '') || 'output';
  const dot = name.lastIndexOf('.');
  const stem = dot > 0 ? name.slice(0, dot) : name;
  return `${stem}_pipeline_${Date.now()}${options.container ?? '.mp4'}`;
}

/** Path of the item's folder for intermediate step outputs: "pipeline_temp" of the application data folder + the id. */
export async function pipelineTempDirPath(id: string): Promise<string> {
  if (!/^[A-Za-z0-9._-]+$/.test(id) || id === '.' || id === '..') throw new Error(`Invalid pipeline item id: ${id}`);
  return fileSystem.join(await fileSystem.appDataDir(), 'pipeline_temp', id);
}

/**
 * Creates the item's folder for intermediate step outputs. An existing folder
 * of the same item is taken over, so a run that crashed before recording it
 * does not block the item for good.
 */
export async function createPipelineTempDir(id: string): Promise<string> {
  const folder = await pipelineTempDirPath(id);
  if (!(await fileSystem.exists(folder))) await fileSystem.mkdir(folder, { recursive: true });
  return folder;
}
