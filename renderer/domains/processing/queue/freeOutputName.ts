/**
 * Each queue item writes a file of its own: an item whose output another item already names, or
 * that a file already has on disk (a finished result, or a stopped run's partial output under that
 * name), is given the first free "name (2).ext", "name (3).ext" ... when it is queued, and keeps
 * that name while it runs. A failed item's name is no plan any more: only what it left on disk
 * takes the name. Names are compared as the run writes them: the automatic name and a
 * name typed without extension get the container's extension first.
 */

import { normalizeQueueItemOutputFileName, partialOutputPath, resolveExpectedOutputPath } from './outputFiles';
import type { QueueItem } from './types';

/** "name (n).ext" for "name.ext"; a name without an extension (2 to 5 letters or digits) gets " (n)" at its end. */
export function numberedFileName(name: string, n: number): string {
  const extension = /\.[A-Za-z0-9]{2,5}$/.exec(name);
  return extension && extension.index > 0 ? `${name.slice(0, extension.index)} (${n})${extension[0]}` : `${name} (${n})`;
}

const pathKey = (path: string) => path.replace(/\\/g, '/');

type Exists = (path: string) => Promise<boolean>;

/** The highest number tried; past it the last candidate is taken (the back end still never writes over a running job's file). */
const MAX_NUMBER = 999;

/** The file `item` writes when it carries the output name `name`. */
function writtenPath(item: QueueItem, name: string): string | undefined {
  const written = normalizeQueueItemOutputFileName({ ...item, outputFileName: name }) || name;
  return resolveExpectedOutputPath({ outputPath: item.outputPath, outputFileName: written });
}

/**
 * The item, or a copy with the first output name that no other item of `others` names and (with
 * `exists`) no file has. Items without an output name are left to the back end's naming.
 */
export async function withFreeOutputName(item: QueueItem, others: readonly QueueItem[], exists?: Exists): Promise<QueueItem> {
  if (!item.outputPath || !item.outputFileName) return item;
  const named = new Set(
    others.filter((other) => other.id !== item.id && other.status !== 'failed').flatMap((other) => {
      const paths = [other.outputFileName ? writtenPath(other, other.outputFileName) : undefined, other.resumeFinalOutputPath];
      return paths.filter((path): path is string => Boolean(path)).map(pathKey);
    }),
  );
  const onDisk = async (path: string) => {
    if (!exists) return false;
    try {
      return await exists(path);
    } catch {
      return false;
    }
  };
  const taken = async (name: string) => {
    const path = writtenPath(item, name)!;
    if (named.has(pathKey(path))) return true;
    return (await onDisk(path)) || (await onDisk(partialOutputPath(path)));
  };
  let name = item.outputFileName;
  for (let n = 2; n <= MAX_NUMBER && (await taken(name)); n++) name = numberedFileName(item.outputFileName, n);
  return name === item.outputFileName ? item : { ...item, outputFileName: name };
}
