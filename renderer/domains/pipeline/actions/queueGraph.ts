/** "Add to Queue": the canvas's graph as one pipeline item in the queue, or the reason it cannot be. */

import { generateThumbnail } from '../../../bridge/processingCommands';
import type { PipelineGraph } from '../graphExecutor';
import { buildNodeEditorQueueItem, nodeEditorInputVideo, nodeEditorQueueRefusal } from '../nodeEditorQueueItem';
import { insertQueueItem } from '../../processing/queue/queueStore';
import { navigateTo } from '../../../stores/navigationStore';

export async function queueGraph(graph: PipelineGraph): Promise<void> {
  const refusal = nodeEditorQueueRefusal(graph);
  if (refusal) {
    window.alert(refusal);
    return;
  }
  let thumbnail = '';
  try {
    thumbnail = (await generateThumbnail(nodeEditorInputVideo(graph))) ?? '';
  } catch (error) {
    console.error('[NodeEditor] Thumbnail failed:', error);
  }
  const item = buildNodeEditorQueueItem(graph, thumbnail);
  insertQueueItem(item, { mode: 'node_editor' });
  navigateTo('queue');
}
