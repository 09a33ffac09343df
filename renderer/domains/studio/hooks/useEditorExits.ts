/**
 * The ways out of the editor: Done hands the edit back to the screen that opened it, Export to
 * Queue queues it and closes the project, Cancel closes the project. Each reads the project from
 * the store when called, as memoised panels may hold an older handler.
 */

import type { StudioPlan } from '../../../bridge/records';
import { navigateTo } from '../../../stores/navigationStore';
import { completeHandoff } from '../../processing/taskForm/sources/editorHandoff';
import { insertQueueItem } from '../../processing/queue/queueStore';
import type { QueueItem } from '../../processing/queue/types';
import { exportToQueueItems, exportToSegmentData, folderOf } from '../ExportManager';
import type { EditorActions } from '../store/editorActions';
import { getEditorStore } from '../store/editorStore';
import { setActiveStudioPlan } from '../store/studioSessionStore';

/** `backTo` is the screen Done and Cancel return to. */
export function useEditorExits(actions: EditorActions, backTo: 'nodeeditor' | 'addtask') {
  const done = () => {
    const project = getEditorStore().project;
    if (!project) return;
    const exported = exportToSegmentData(project);
    completeHandoff({ segments: exported.segments, clips: exported.clips, summary: { ...exported.summary }, studioPlan: null });
    setActiveStudioPlan(null);
    navigateTo(backTo);
  };

  const exportToQueue = () => {
    const project = getEditorStore().project;
    if (!project) return;
    const exported = exportToSegmentData(project);
    if (project.mode === 'full') {
      const item: QueueItem = {
        id: `studio-${Date.now()}`,
        inputVideo: exported.clips.original,
        // Beside the first clip: the render refuses an empty output folder.
        outputPath: folderOf(exported.clips.original),
        isPipeline: false,
        status: 'pending',
        progress: 0,
        createdAt: new Date().toISOString(),
        studioPlan: exported.studioPlan as unknown as StudioPlan,
        editedSegments: exported.segments,
        editedClips: exported.clips,
      };
      insertQueueItem(item, { mode: 'queue' });
    } else {
      for (const item of exportToQueueItems(project, '')) insertQueueItem({ ...item, outputPath: folderOf(item.inputVideo) }, { mode: 'queue' });
    }
    actions.setProject(null);
    navigateTo('queue');
  };

  const cancel = () => {
    actions.setProject(null);
    navigateTo(backTo);
  };

  return { done, exportToQueue, cancel };
}
