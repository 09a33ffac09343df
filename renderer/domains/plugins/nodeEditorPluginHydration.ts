/** Binding the node editor's custom nodes to the installed plug-ins, and keeping manifests out of saves. */

import { pluginManager, type PluginManifest } from './pluginManager';

export type PluginHydrationState = 'ok' | 'missing_plugin_id' | 'plugin_not_installed';

export interface EditorNode {
  type?: string;
  data?: Record<string, unknown>;
  [key: string]: unknown;
}

/** Custom nodes lose their manifest and hydration state; other nodes are unchanged. */
export function stripCustomNodeVolatileData<T extends EditorNode>(nodes: readonly T[]): T[] {
  return nodes.map((node) => {
    if (node.type !== 'custom') return node;
    const { manifest: _manifest, pluginHydration: _state, ...data } = node.data ?? {};
    return { ...node, data };
  });
}

/** Custom nodes get their plug-in's id, name, kind and manifest, or a state saying why not. */
export function hydrateNodeEditorCustomNodes<T extends EditorNode>(nodes: readonly T[]): T[] {
  return nodes.map((node) => {
    if (node.type !== 'custom') return node;
    const previous = { ...(node.data ?? {}) };
    delete previous.manifest;
    const config: Record<string, unknown> = { ...((node.data?.config as Record<string, unknown> | undefined) ?? {}) };
    const id = String(config.pluginId ?? config.model ?? '').trim();
    if (!id) return { ...node, data: { ...previous, config, pluginHydration: 'missing_plugin_id' as PluginHydrationState } };
    const installed = pluginManager.getPlugin(id);
    if (!installed) {
      const next = { ...config, pluginId: id, pluginName: config.pluginName ?? id, engine: 'custom', model: id };
      return { ...node, data: { ...previous, config: next, pluginHydration: 'plugin_not_installed' as PluginHydrationState } };
    }
    const manifest: PluginManifest = installed.manifest;
    const next = {
      ...config,
      pluginId: manifest.id,
      pluginName: config.pluginName ?? manifest.name,
      pluginKind: config.pluginKind ?? manifest.kind,
      engine: 'custom',
      model: manifest.id,
    };
    return { ...node, data: { ...previous, config: next, manifest, pluginHydration: 'ok' as PluginHydrationState } };
  });
}
