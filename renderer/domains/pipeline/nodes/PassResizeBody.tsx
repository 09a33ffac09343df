/** The resize node's longest-side cap: preset buttons and an exact number. */

import { Button, Group, Text } from '@mantine/core';
import type { ConfigPatch, NodeViewData } from './nodeViewData';
import { RestingNumberInput } from './RestingNumberInput';

const PRESETS: [number, string][] = [
  [1080, '1080p'],
  [1440, '1440p'],
  [2160, '4K'],
  [3840, '4K UW'],
];

export function PassResizeBody({ data, change }: { data: NodeViewData; change: ConfigPatch }) {
  const edge = Number(data.config?.passResizeLongestEdge ?? 1080);
  return (
    <>
      <Text size="xs">Longest side cap (px).</Text>
      <Group gap={2}>
        {PRESETS.map(([value, label]) => (
          <Button key={value} size="compact-xs" variant={edge === value ? 'filled' : 'default'} onClick={() => change({ passResizeLongestEdge: value })}>
            {label}
          </Button>
        ))}
      </Group>
      <RestingNumberInput
        value={edge}
        min={64}
        step={1}
        allowDecimal={false}
        onChange={(next) => {
          if (typeof next === 'number' && Number.isInteger(next) && next >= 64) change({ passResizeLongestEdge: next });
        }}
      />
    </>
  );
}
