/**
 * The queue item of a node-editor graph: the same pipeline item the task form
 * builds (`buildPipelineQueueItem`), with the Output node's encoding.
 */

import { buildPipelineQueueItem } from '../processing/builders/queueItemBuilders';
import type { QueueItem, VideoSegment } from '../processing/queue/types';
import { getInputNodeConfig, getOutputNodeConfig, graphToSteps, validateGraph, type PipelineGraph } from './graphExecutor';
import { withShownDefaults } from './nodeDefaults';

/** Why the graph cannot be queued (the text the page shows), or null when it can. */
export function nodeEditorQueueRefusal(graph: PipelineGraph): string | null {
  const validation = validateGraph(graph);
  if (!validation.valid) return `Pipeline validation errors:\n${validation.errors.join('\n')}`;
  if (!getInputNodeConfig(graph)?.filePath) return 'Please select an input video in the Input node.';
  if (!getOutputNodeConfig(graph)?.outputPath) return 'Please select an output directory in the Output node.';
  return null;
}

/** The input video of a graph, or the empty text when its Input node names none. */
export function nodeEditorInputVideo(graph: PipelineGraph): string {
  const path = getInputNodeConfig(graph)?.filePath;
  return path ? String(path) : '';
}

/** Whether an Input node's clips name an original or any additional clip. */
export function hasClipSet(clips: unknown): clips is { original: string; additional: string[] } {
  if (!clips || typeof clips !== 'object' || Array.isArray(clips)) return false;
  const set = clips as { original?: unknown; additional?: unknown };
  return (typeof set.original === 'string' && set.original !== '') || (Array.isArray(set.additional) && set.additional.length > 0);
}

/** The pipeline item of a graph that `nodeEditorQueueRefusal` accepts. */
export function buildNodeEditorQueueItem(graph: PipelineGraph, thumbnail: string): QueueItem {
  const input = getInputNodeConfig(graph) ?? {};
  const output = getOutputNodeConfig(graph) ?? {};
  const segments = Array.isArray(input.editedSegments) && input.editedSegments.length > 0 ? (input.editedSegments as VideoSegment[]) : null;
  const item = buildPipelineQueueItem({
    inputVideo: String(input.filePath),
    outputPath: String(output.outputPath),
    thumbnail,
    runInCloud: false,
    media: {},
    edited: { editedSegments: segments, ...(segments && hasClipSet(input.editedClips) ? { editedClips: input.editedClips } : {}) },
    steps: withShownDefaults(graphToSteps(graph)),
  });
  const rawOverride = typeof output.rawOverride === 'string' ? output.rawOverride.trim() : '';
  item.encoderSettings = {
    codec: String(output.codec || 'x264'),
    container: String(output.container || 'mp4'),
    audioMode: (output.audioMode as 'copy' | 'transcode' | 'discard') || 'copy',
    ...(rawOverride ? { rawOverride } : {}),
  };
  return item;
}
