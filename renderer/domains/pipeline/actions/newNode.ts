/** The node a palette entry adds: its id, type, starting settings and, for a plug-in, the plug-in's manifest. */

import type { StoredNode } from '../nodeEditorState';
import type { PluginInfo } from '../../processing/taskForm/sources/plugins';
import type { CanvasNode } from '../canvas/canvasGraph';
import type { PaletteEntry } from '../nodeRegistry';

export function newNode(entry: PaletteEntry, number: number, position: { x: number; y: number }, plugins: readonly PluginInfo[]): CanvasNode {
  let config: Record<string, unknown> = {};
  if (entry.type === 'pass_resize') config = { passResizeLongestEdge: 1080, container: '.mp4' };
  let data: StoredNode['data'] = { config };
  if (entry.type === 'custom' && entry.pluginId) {
    const plugin = plugins.find((info) => info.manifest.id === entry.pluginId);
    data = {
      config: { pluginId: entry.pluginId, pluginName: plugin?.manifest.name ?? entry.label, pluginKind: plugin?.manifest.kind ?? 'effect', engine: 'custom', model: entry.pluginId },
      ...(plugin ? { manifest: plugin.manifest, pluginHydration: 'ok' as const } : {}),
    };
  }
  return { id: `${entry.type}-${number}`, type: entry.type, position, data } as CanvasNode;
}
