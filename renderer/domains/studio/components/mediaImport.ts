/** Importing a video file into the media bin: media facts, thumbnail, asset record. */

import { generateThumbnail, readMediaInfo } from '../../../bridge/processingCommands';
import type { MediaAsset } from '../engine/types';

interface RawFacts {
  raw?: { duration_seconds?: number; fps?: number; width?: number; height?: number };
}

const randomSuffix = () => Math.random().toString(36).slice(2, 8).padEnd(6, '0');

export async function importMediaFile(filePath: string): Promise<MediaAsset> {
  const info = await readMediaInfo<RawFacts | null>(filePath);
  const thumbnailPath = await generateThumbnail(filePath);
  const raw = info?.raw ?? {};
  const name = filePath.split(/[\\/]/).pop() ?? '';
  return {
    id: `asset-${Date.now()}-${randomSuffix()}`,
    filePath,
    type: 'video',
    duration: typeof raw.duration_seconds === 'number' ? raw.duration_seconds : 0,
    ...(typeof raw.fps === 'number' ? { fps: raw.fps } : {}),
    ...(typeof raw.width === 'number' && typeof raw.height === 'number' ? { resolution: { width: raw.width, height: raw.height } } : {}),
    ...(thumbnailPath ? { thumbnailPath } : {}),
    label: name || 'Clip',
  };
}

/** Local paths from dropped "text/uri-list" data: file:// lines, decoded; comments and blanks skipped. */
export function pathsFromUriList(text: string): string[] {
  return text
    .split(/\r?\n/)
    .map((line) => line.trim())
    .filter((line) => line !== '' && !line.startsWith('#') && line.startsWith('file://'))
    .map((line) => {
      try {
        return decodeURIComponent(line.slice('file://'.length));
      } catch {
        return line.slice('file://'.length);
      }
    });
}
