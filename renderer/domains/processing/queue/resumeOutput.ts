/** The final file of a resumed item and the sanitised name it gets. */

import { lastPathElement, joinFolderAndName } from '../../../bridge/fileSystem';
import { isLikelyFilePath } from './pathPolicy';
import type { QueueItem } from './types';

const normalized = (path: string) => path.replace(/\\/g, '/').toLowerCase();
const escapeRegExp = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

function splitExtension(name: string): [string, string] {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? [name.slice(0, dot), name.slice(dot)] : [name, ''];
}

function sourceOf(item: QueueItem): string {
  return item.resumeOriginalInputVideo || item.inputVideo;
}

/** The preferred extension: the item's container, else its encoder settings' container, else ".mp4". */
export function preferredExtension(item: QueueItem): string {
  const dotted = (value: string) => (value.startsWith('.') ? value : `.${value}`).toLowerCase();
  if (item.container) return dotted(item.container);
  if (item.encoderSettings?.container) return dotted(item.encoderSettings.container);
  return '.mp4';
}

function engineSlug(engine: string | undefined): string {
  const text = (engine ?? '').trim().toLowerCase();
  if (text === '') return '';
  for (const [word, slug] of [
    ['rife', 'rife'],
    ['cain', 'cain'],
    ['gmfss', 'gmfss'],
    ['gmflow', 'gmfss'],
    ['esrgan', 'esrgan'],
    ['cugan', 'cugan'],
  ] as const) {
    if (text.includes(word)) return slug;
  }
  return text.replace(/[^a-z0-9]+/g, '-').replace(/^-+|-+$/g, '');
}

/** The suffix a resumed output takes when its name cannot be kept. */
export function configuredSuffix(item: QueueItem): string {
  const slug = engineSlug(item.engine);
  switch (item.type) {
    case 'interpolation':
      return `${slug || 'interpolation'}_${item.interpolationMultiplier || 2}x`;
    case 'upscaling': {
      const scale = (item.scale ?? '').replace(/[^0-9x.]/g, '');
      return `${slug || 'upscale'}_${scale || '2x'}`;
    }
    case 'restoration':
      return slug || 'restored';
    default:
      return slug || 'output';
  }
}

function folderName(item: QueueItem): string {
  return item.outputPath ? lastPathElement(item.outputPath.replace(/[\\/]+$/, '')) : '';
}

/** The output name with stray ".resume-tail" parts removed and a usable extension. */
export function sanitizeResumeOutputName(item: QueueItem, sourcePath: string | undefined, candidate: string): string {
  const preferred = preferredExtension(item);
  let name = lastPathElement(candidate).replace(/(\.resume-tail)+(?=\.[^.]+$)/i, '').replace(/(\.resume-tail)+$/i, '');
  const folder = folderName(item);
  const folderPattern = folder ? new RegExp(`^${escapeRegExp(folder)}(\\.resume-tail)*(\\.[^.]+)?$`, 'i') : null;
  if (name === '' || (folderPattern && folderPattern.test(name))) {
    const source = item.resumeOriginalInputVideo || item.inputVideo || sourcePath || 'output';
    const [stem] = splitExtension(lastPathElement(source));
    return `${stem || 'output'}_${configuredSuffix(item)}${preferred}`;
  }
  const [stem, extension] = splitExtension(name);
  if (extension === '') return `${name}${preferred}`;
  if (item.container || item.encoderSettings?.container) name = `${stem}${preferred}`;
  return name;
}

/** A final path that a resume may write: a file outside the temporary folder, not the source, not a tail. */
export function isValidResumeFinalPath(item: QueueItem, path: string | null | undefined): path is string {
  if (!isLikelyFilePath(path)) return false;
  const lower = normalized(path);
  if (lower.includes('/.tavro/temp/')) return false;
  if (normalized(sourceOf(item)) === lower) return false;
  const name = lastPathElement(lower);
  if (/\.resume-tail(\.[^.]+)?$/.test(name)) return false;
  const folder = folderName(item).toLowerCase();
  if (folder && new RegExp(`^${escapeRegExp(folder)}(\\.resume-tail)+`).test(name)) return false;
  return true;
}

export interface ResumeOutputTarget {
  finalPath: string;
  outputFileName: string;
}

export function resolveResumeOutputTarget(item: QueueItem, sourcePath: string | undefined): ResumeOutputTarget {
  if (isValidResumeFinalPath(item, item.resumeFinalOutputPath)) {
    const finalPath = item.resumeFinalOutputPath;
    const name = sanitizeResumeOutputName(item, sourcePath, finalPath);
    const cut = Math.max(finalPath.lastIndexOf('/'), finalPath.lastIndexOf('\\'));
    return { finalPath: finalPath.slice(0, cut + 1) + name, outputFileName: name };
  }
  if (item.outputPath) {
    let name = sanitizeResumeOutputName(item, sourcePath, item.outputFileName ?? '');
    let finalPath = joinFolderAndName(item.outputPath, name);
    const source = sourcePath ?? sourceOf(item);
    if (source && normalized(source) === normalized(finalPath)) {
      const [stem] = splitExtension(name);
      name = `${stem}_${configuredSuffix(item)}${preferredExtension(item)}`;
      finalPath = joinFolderAndName(item.outputPath, name);
    }
    return { finalPath, outputFileName: name };
  }
  throw new Error('Missing output directory for resumed job');
}
