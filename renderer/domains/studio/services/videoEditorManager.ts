/**
 * Opens the studio editor from other screens: a new trim project for a video,
 * or one rebuilt from edits made earlier. Registers itself as the editor's
 * starter with the hand-off module when loaded.
 */

import {
  registerStudioEditorStarter,
  setEditorOrigin,
  type EditorSession,
  type StudioEditorStarter,
} from '../../processing/taskForm/sources/editorHandoff';
import { setActiveStudioPlan } from '../store/studioSessionStore';
import { addAsset, addClip, addTrack, createEmptyProject, initTrimProject } from '../engine/TimelineEngine';
import type { EditorProject, MediaAsset } from '../engine/types';
import { setProject, updateProject } from '../store/editorStore';

export interface PersistedSegment {
  startTime: number;
  endTime: number;
  originalIndex?: number;
  clipPath?: string;
}

const fileLabel = (path: string) => {
  const name = path.split(/[\\/]/).pop() ?? '';
  return name;
};

export function parseResolution(text: string | undefined): { width: number; height: number } | undefined {
  const match = /^\s*(\d+)\s*x\s*(\d+)\s*$/i.exec(text ?? '');
  return match ? { width: Number(match[1]), height: Number(match[2]) } : undefined;
}

export function initializeNewEditor(videoPath: string, duration: number, fps?: number, resolution?: string, thumbnailPath?: string): void {
  const asset: MediaAsset = {
    id: `asset-${Date.now()}`,
    filePath: videoPath,
    type: 'video',
    duration,
    label: fileLabel(videoPath) || 'Video',
    ...(fps !== undefined ? { fps } : {}),
    ...(parseResolution(resolution) ? { resolution: parseResolution(resolution)! } : {}),
    ...(thumbnailPath ? { thumbnailPath } : {}),
  };
  setProject(initTrimProject(asset));
}

/** Rebuilds a trim project from earlier edits; null when nothing can be rebuilt. */
export function projectFromPersistedEdits(
  videoPath: string,
  duration: number,
  fps: number | undefined,
  resolution: string | undefined,
  segments: readonly PersistedSegment[],
  clipSet?: { original?: string; additional?: string[] },
  thumbnailPath?: string,
): EditorProject | null {
  if (segments.length === 0) return null;
  const main = clipSet?.original || videoPath;
  const bases: string[] = [];
  for (const path of [main, ...(clipSet?.additional ?? []), ...segments.map((s) => s.clipPath ?? '')]) {
    if (path && !bases.includes(path)) bases.push(path);
  }
  const sourceOf = (segment: PersistedSegment) =>
    segment.clipPath || (segment.originalIndex !== undefined ? bases[segment.originalIndex] : undefined) || main;
  const longest = new Map<string, number>();
  for (const segment of segments) {
    const path = sourceOf(segment);
    longest.set(path, Math.max(longest.get(path) ?? 0, segment.endTime));
  }
  let project = addTrack(createEmptyProject('trim'), 'video', 'V1');
  const now = Date.now();
  const assetByPath = new Map<string, string>();
  bases.forEach((path, index) => {
    const id = `asset-${index}-${now}`;
    assetByPath.set(path, id);
    project = addAsset(project, {
      id,
      filePath: path,
      type: 'video',
      duration: path === main ? duration : Math.max(0.001, longest.get(path) ?? 0),
      label: fileLabel(path) || `Clip ${index + 1}`,
      ...(fps !== undefined ? { fps } : {}),
      ...(parseResolution(resolution) ? { resolution: parseResolution(resolution)! } : {}),
      ...(path === main && thumbnailPath ? { thumbnailPath } : {}),
    });
  });
  const trackId = project.timeline.tracks[0]!.id;
  let position = 0;
  for (const segment of segments) {
    const assetId = assetByPath.get(sourceOf(segment));
    if (!assetId) continue;
    const inPoint = Math.max(0, segment.startTime);
    const outPoint = Math.max(inPoint + 0.001, segment.endTime);
    project = addClip(project, trackId, assetId, position, inPoint, outPoint);
    position += outPoint - inPoint;
  }
  return project.timeline.tracks[0]!.clips.length > 0 ? project : null;
}

export function initializeFromPersistedEdits(
  videoPath: string,
  duration: number,
  fps: number | undefined,
  resolution: string | undefined,
  segments: readonly PersistedSegment[],
  clipSet?: { original?: string; additional?: string[] },
  thumbnailPath?: string,
): boolean {
  const project = projectFromPersistedEdits(videoPath, duration, fps, resolution, segments, clipSet, thumbnailPath);
  if (!project) return false;
  setProject(project);
  return true;
}

export const videoEditorStarter: StudioEditorStarter = {
  initializeFromPersistedEdits(session: EditorSession) {
    const clipSet = session.clipSet ? { original: session.clipSet.firstClip, additional: session.clipSet.addedClips } : undefined;
    return initializeFromPersistedEdits(
      session.videoPath,
      session.duration,
      session.fps,
      session.resolution,
      session.segments as PersistedSegment[],
      clipSet,
      session.thumbnail,
    );
  },
  initializeNewEditor(session) {
    initializeNewEditor(session.videoPath, session.duration, session.fps, session.resolution, session.thumbnail);
  },
  setActiveStudioPlan(plan) {
    setActiveStudioPlan(plan as Parameters<typeof setActiveStudioPlan>[0]);
  },
};

registerStudioEditorStarter(videoEditorStarter);

/** The editor tab chosen in the tab bar: the editor is its own origin and shows the full studio. */
export function openEditorFromTabBar(): void {
  setEditorOrigin('standalone');
  updateProject((project) => (project.mode === 'full' ? project : { ...project, mode: 'full' }));
}
