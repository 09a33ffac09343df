/** A plug-in node's parameters, or why they cannot be shown. */

import { Text } from '@mantine/core';
import { PluginParameterFields } from '../../processing/taskForm/sources/PluginParameterFields';
import type { ConfigPatch, NodeViewData } from './nodeViewData';

export function CustomNodeBody({ data, change }: { data: NodeViewData; change: ConfigPatch }) {
  const config = data.config ?? {};
  const pluginId = typeof config.pluginId === 'string' ? config.pluginId : '';
  if (data.pluginHydration === 'missing_plugin_id') {
    return <Text size="xs" c="red">Invalid custom node: missing plugin id in config. Remove and re-add from the plugin palette.</Text>;
  }
  if (data.pluginHydration === 'plugin_not_installed') {
    return <Text size="xs" c="red">{`Plugin not installed${pluginId ? `: ${pluginId}` : ''}. Install it in Hub or Plugins, or remove this node.`}</Text>;
  }
  if (!data.manifest) return <Text size="xs">Resolving plugin manifest…</Text>;
  if (!data.manifest.parameters || data.manifest.parameters.length === 0) return <Text size="xs">{data.manifest.description || 'No parameters configured'}</Text>;
  return <PluginParameterFields parameters={data.manifest.parameters} values={config} onChange={(values) => change(values)} />;
}
