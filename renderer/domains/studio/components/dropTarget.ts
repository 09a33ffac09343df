/** Where a media-bin asset dragged over the timeline would land. */

import { laneStackBounds, laneTops, pixelToTime } from '../canvas/geometry';
import type { EditorProject } from '../engine/types';

export const ASSET_DRAG_TYPE = 'application/x-tavro-asset-id';

export interface DropTarget {
  time: number;
  trackId: string;
  hint?: 'new-above' | 'new-below';
}

/** The edge zone of a lane: 20 % of its height, kept between 10 and 18 pixels. */
export const edgeZone = (height: number) => Math.min(18, Math.max(10, height * 0.2));

export function computeDropTarget(project: EditorProject, x: number, y: number): DropTarget | null {
  const time = Math.max(0, pixelToTime(x, project));
  const tracks = project.timeline.tracks;
  const tops = laneTops(project);
  const { top, bottom } = laneStackBounds(project);
  const unlockedVideo = tracks.filter((track) => track.type === 'video' && !track.locked);
  if (y < top) {
    const first = unlockedVideo[0];
    return first ? { time, trackId: first.id, hint: 'new-above' } : null;
  }
  if (y >= bottom) {
    const last = unlockedVideo.at(-1);
    return last ? { time, trackId: last.id, hint: 'new-below' } : null;
  }
  for (let index = 0; index < tracks.length; index += 1) {
    const track = tracks[index]!;
    const laneTop = tops[index]!;
    if (y < laneTop || y >= laneTop + track.height) continue;
    const zone = edgeZone(track.height);
    if (y < laneTop + zone) return { time, trackId: track.id, hint: 'new-above' };
    if (y >= laneTop + track.height - zone) return { time, trackId: track.id, hint: 'new-below' };
    return { time, trackId: track.id };
  }
  return null;
}
