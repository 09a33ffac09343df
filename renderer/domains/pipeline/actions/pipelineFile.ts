/** Pipeline files: the canvas's graph saved as a download, and a chosen file read back as canvas nodes and edges. */

import type { Edge } from '@xyflow/react';
import { pruneEdgesForNodeList, type PipelineGraph } from '../graphExecutor';
import { readPipelineFile, type StoredNode } from '../nodeEditorState';
import { hydrateNodeEditorCustomNodes } from '../../plugins/nodeEditorPluginHydration';
import { pluginManager } from '../../processing/taskForm/sources/plugins';

export function downloadPipelineFile(graph: PipelineGraph): void {
  const text = JSON.stringify(graph, null, 2);
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([text], { type: 'application/json' }));
  link.download = `tavro-pipeline-${Date.now()}.json`;
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 1000);
}

/** The nodes and edges of a pipeline file, its custom nodes bound to the installed plug-ins; throws on a file that is not one. */
export async function openPipelineFile(file: File): Promise<{ nodes: StoredNode[]; edges: Edge[] }> {
  await pluginManager.init();
  const graph = readPipelineFile(await file.text());
  const nodes = hydrateNodeEditorCustomNodes(graph.nodes.map((node) => ({ id: node.id, type: node.type, position: node.position, data: { config: node.config } }))) as StoredNode[];
  return { nodes, edges: pruneEdgesForNodeList(nodes, graph.edges) };
}
