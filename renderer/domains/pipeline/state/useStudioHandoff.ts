/** The studio editor's finished edit goes into every input node of the canvas. */

import { useEffect, type Dispatch, type SetStateAction } from 'react';
import { hasClipSet } from '../nodeEditorQueueItem';
import { clearHandoff, getVideoEditorState, subscribeVideoEditor } from '../../processing/taskForm/sources/editorHandoff';
import type { CanvasNode } from '../canvas/canvasGraph';

export function useStudioHandoff(setNodes: Dispatch<SetStateAction<CanvasNode[]>>): void {
  useEffect(() => {
    const take = () => {
      const { handoff } = getVideoEditorState();
      if (!handoff.completed) return;
      setNodes((current) =>
        current.map((node) => {
          if (node.type !== 'input') return node;
          const config: Record<string, unknown> = { ...(node.data.config as Record<string, unknown>) };
          delete config.editedSegments;
          delete config.editedClips;
          if (Array.isArray(handoff.segments) && handoff.segments.length > 0) config.editedSegments = handoff.segments;
          if (hasClipSet(handoff.clips)) config.editedClips = handoff.clips;
          return { ...node, data: { ...node.data, config } };
        }),
      );
      clearHandoff();
    };
    take();
    return subscribeVideoEditor(take);
  }, [setNodes]);
}
