/** What a studio export on the queue is and where its render writes: read from the plan it carries. */

import type { QueueItem } from './types';

interface PlanSegment {
  source?: { clipPath?: unknown };
  timeline?: { start?: unknown; trackOrder?: unknown };
  resolvedEffects?: unknown[];
}

export interface StudioItemFacts {
  clips: number;
  segments: number;
  effectSteps: number;
  /** The file the render writes: the chosen name, else the first segment's clip name with "_studio". */
  outputFile: string;
}

/** An item the queue hands to the studio render: it carries a plan and no processing type. */
export function isStudioQueueItem(item: Pick<QueueItem, 'studioPlan' | 'type' | 'isPipeline'>): boolean {
  return Boolean(item.studioPlan) && !item.isPipeline && !item.type;
}

// The containers the back end's output naming knows: a chosen name ending in one keeps it.
const CONTAINERS = new Set(['mp4', 'mkv', 'mov', 'm4v', 'webm', 'avi', 'm2ts', 'mts', 'ts', 'flv', 'wmv', 'mxf', 'mpg', 'mpeg', 'ogv', '3gp',
  'gif', 'asf', 'nut', 'y4m', 'vob', 'f4v', 'apng', 'webp']);

/**
 * The file name the render gives a chosen name, as the back end names it: the name as it is when it
 * ends in a container's extension (2 to 5 letters or digits after the last dot), else with the
 * export's extension added ("My.Movie" becomes "My.Movie.mp4").
 */
export function studioChosenFileName(name: string, extension: string): string {
  const dot = name.lastIndexOf('.');
  const own = dot >= 0 ? name.slice(dot + 1) : '';
  if (/^[A-Za-z0-9]{2,5}$/.test(own) && CONTAINERS.has(own.toLowerCase())) return name;
  return `${name}.${extension}`;
}

const number = (value: unknown) => (typeof value === 'number' && Number.isFinite(value) ? value : 0);

function joinPath(folder: string, name: string): string {
  if (!folder) return name;
  const separator = folder.includes('\\') && !folder.includes('/') ? '\\' : '/';
  return folder.endsWith(separator) ? folder + name : folder + separator + name;
}

export function studioItemFacts(item: QueueItem): StudioItemFacts {
  const segments = ((item.studioPlan?.segments ?? []) as PlanSegment[]).filter((segment) => segment && typeof segment === 'object');
  // The render names its file after the first segment in timeline order.
  const first = [...segments].sort((a, b) => number(a.timeline?.start) - number(b.timeline?.start) || number(a.timeline?.trackOrder) - number(b.timeline?.trackOrder))[0];
  const clipPath = typeof first?.source?.clipPath === 'string' ? first.source.clipPath : item.inputVideo;
  const fileName = clipPath.split(/[\\/]/).pop() ?? clipPath;
  const dot = fileName.lastIndexOf('.');
  const stem = dot > 0 ? fileName.slice(0, dot) : fileName;
  const extension = (item.encoderSettings?.container || item.container || 'mp4').replace(/^\./, '');
  const name = item.outputFileName ? studioChosenFileName(item.outputFileName, extension) : `${stem}_studio.${extension}`;
  const clips = new Set(segments.map((segment) => segment.source?.clipPath).filter((path) => typeof path === 'string'));
  return {
    clips: clips.size,
    segments: segments.length,
    effectSteps: segments.reduce((sum, segment) => sum + (Array.isArray(segment.resolvedEffects) ? segment.resolvedEffects.length : 0), 0),
    outputFile: joinPath(item.outputPath, name),
  };
}
