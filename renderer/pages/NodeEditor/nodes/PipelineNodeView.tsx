/** One node on the canvas: title, ports and the settings of its type. */

import { Stack, Text } from '@mantine/core';
import { Handle, Position, type NodeProps } from '@xyflow/react';
import { memo, type ReactNode } from 'react';
import { NODE_TYPE_REGISTRY, nodeColor } from '../nodeRegistry';
import { CustomNodeBody } from './CustomNodeBody';
import { EngineSettings } from './EngineSettings';
import { GenericSetting } from './GenericSetting';
import { InputNodeBody } from './InputNodeBody';
import type { NodeViewData } from './nodeViewData';
import { OutputNodeBody } from './OutputNodeBody';
import { PassResizeBody } from './PassResizeBody';

export type { NodeViewData } from './nodeViewData';

function NodeView({ data, type, selected }: NodeProps) {
  const nodeData = data as NodeViewData;
  const config = nodeData.config ?? {};
  const change = (patch: Record<string, unknown>) => nodeData.onConfigChange?.({ ...config, ...patch });
  const info = NODE_TYPE_REGISTRY[type] ?? { title: type, settings: [] };
  const title = type === 'custom' ? nodeData.manifest?.name ?? (config.pluginName as string | undefined) ?? 'Custom Plugin' : info.title;

  let body: ReactNode;
  if (type === 'input') body = <InputNodeBody data={nodeData} />;
  else if (type === 'output') body = <OutputNodeBody data={nodeData} change={change} />;
  else if (type === 'interpolation' || type === 'upscaling' || type === 'restoration') body = <EngineSettings operation={type} config={config} onChange={change} />;
  else if (type === 'pass_resize') body = <PassResizeBody data={nodeData} change={change} />;
  else if (type === 'custom') body = <CustomNodeBody data={nodeData} change={change} />;
  else {
    body = info.settings
      .filter((setting) => !setting.when || setting.when(config))
      .map((setting) => <GenericSetting key={setting.key} setting={setting} config={config} onChange={change} />);
  }

  return (
    <Stack
      gap={6}
      p="xs"
      w={220}
      data-testid={`node-${type}`}
      style={{
        background: 'var(--mantine-color-body)',
        border: `2px solid ${selected ? 'var(--mantine-primary-color-filled)' : nodeColor(type)}`,
        borderRadius: 8,
      }}
    >
      {type !== 'input' && <Handle type="target" position={Position.Left} />}
      <Text size="sm" fw={700} style={{ color: nodeColor(type) }}>
        {title}
      </Text>
      {body}
      {type !== 'output' && <Handle type="source" position={Position.Right} />}
    </Stack>
  );
}

/**
 * Drawn again only when its node's data, type or selection changes: not when the canvas pans or
 * zooms, nor when the node is measured or moved.
 */
export const PipelineNodeView = memo(NodeView, (before, after) => before.data === after.data && before.type === after.type && before.selected === after.selected);
