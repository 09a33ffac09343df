/** Snapping of timeline times to the playhead, markers and clip ends. */

import type { EditorProject } from './types';

export const SNAP_DISTANCE_PX = 8;

export interface SnapPoint {
  time: number;
  source: 'playhead' | 'marker' | 'clip-start' | 'clip-end';
  id?: string;
}

export interface SnapResult {
  snapped: boolean;
  time: number;
  point?: SnapPoint;
}

export class SnapEngine {
  private enabled = true;

  setEnabled(enabled: boolean): void {
    this.enabled = enabled;
  }

  getSnapPoints(project: EditorProject, excludeClipId?: string): SnapPoint[] {
    const points: SnapPoint[] = [{ time: project.playhead, source: 'playhead' }];
    for (const marker of project.timeline.markers) points.push({ time: marker.time, source: 'marker', id: marker.id });
    for (const track of project.timeline.tracks) {
      for (const clip of track.clips) {
        if (clip.id === excludeClipId) continue;
        points.push({ time: clip.position, source: 'clip-start', id: clip.id });
        points.push({ time: clip.position + clip.duration, source: 'clip-end', id: clip.id });
      }
    }
    return points;
  }

  findSnap(time: number, project: EditorProject, zoom: number, excludeClipId?: string, thresholdPx = SNAP_DISTANCE_PX): SnapResult {
    if (!this.enabled) return { snapped: false, time };
    const threshold = thresholdPx / zoom;
    let best: SnapPoint | undefined;
    let bestDistance = Infinity;
    for (const point of this.getSnapPoints(project, excludeClipId)) {
      const distance = Math.abs(point.time - time);
      if (distance < bestDistance) {
        best = point;
        bestDistance = distance;
      }
    }
    if (best && bestDistance <= threshold) return { snapped: true, time: best.time, point: best };
    return { snapped: false, time };
  }
}
