/** A text that changes exactly when compiling the project again could give another plan. */

import type { EditorProject } from './engine/types';

export function createStudioPlanCompileSignature(project: EditorProject): string {
  return JSON.stringify({
    projectId: project.id,
    assets: project.mediaBin.map(({ id, filePath }) => ({ id, filePath })),
    tracks: project.timeline.tracks.map((track) => ({
      id: track.id,
      type: track.type,
      clips: track.clips.map((clip) => ({
        id: clip.id,
        assetId: clip.assetId,
        position: clip.position,
        duration: clip.duration,
        inPoint: clip.inPoint,
        outPoint: clip.outPoint,
        effects: clip.effects.map(({ id, type, engine, model, enabled, config }) => ({ id, type, engine, model, enabled, config })),
      })),
    })),
  });
}
