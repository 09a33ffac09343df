/** An input node's video opened in the studio editor, with the node's earlier edit restored. */

import { readMediaInfo } from '../../../bridge/processingCommands';
import { hasClipSet } from '../nodeEditorQueueItem';
import { getStudioEditorStarter, setEditorOrigin } from '../../processing/taskForm/sources/editorHandoff';
import { navigateTo } from '../../../stores/navigationStore';

export async function openInStudioEditor(config: Record<string, unknown>): Promise<void> {
  const path = typeof config.filePath === 'string' ? config.filePath : '';
  if (!path) return;
  const info = await readMediaInfo<{ raw?: { duration_seconds?: number; fps?: number }; resolution?: string } | null>(path).catch(() => null);
  const duration = info?.raw?.duration_seconds ?? 0;
  if (!info || !duration) return;
  const starter = getStudioEditorStarter();
  const session = {
    videoPath: path,
    duration,
    ...(typeof info.raw?.fps === 'number' ? { fps: info.raw.fps } : {}),
    ...(info.resolution ? { resolution: info.resolution } : {}),
  };
  const segments = Array.isArray(config.editedSegments) ? config.editedSegments : [];
  const clips = hasClipSet(config.editedClips) ? config.editedClips : undefined;
  let restored = false;
  if (segments.length > 0) {
    try {
      restored = starter.initializeFromPersistedEdits({
        ...session,
        segments,
        ...(clips ? { clipSet: { firstClip: clips.original, addedClips: clips.additional ?? [] } } : {}),
      });
    } catch {
      restored = false;
    }
  }
  if (!restored) starter.initializeNewEditor(session);
  setEditorOrigin('nodeeditor');
  navigateTo('videoeditor');
}
