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
  const name = item.outputFileName || `${stem}_studio.${extension}`;
  const clips = new Set(segments.map((segment) => segment.source?.clipPath).filter((path) => typeof path === 'string'));
  return {
    clips: clips.size,
    segments: segments.length,
    effectSteps: segments.reduce((sum, segment) => sum + (Array.isArray(segment.resolvedEffects) ? segment.resolvedEffects.length : 0), 0),
    outputFile: joinPath(item.outputPath, name),
  };
}
