/** The node palette: the built-in nodes and the installed plug-ins' nodes, by group; a click adds one. */

import { Button, CloseButton, Group, Paper, Stack, Text } from '@mantine/core';
import { pluginInfosToNodePaletteItems } from '../../processing/effects/pipelineEffectCatalog';
import type { PluginInfo } from '../../processing/taskForm/sources/plugins';
import { BUILTIN_PALETTE, PALETTE_GROUPS, type PaletteEntry } from '../nodeRegistry';

export interface NodePaletteProps {
  plugins: readonly PluginInfo[];
  onAdd(entry: PaletteEntry): void;
  onClose(): void;
}

export function NodePalette({ plugins, onAdd, onClose }: NodePaletteProps) {
  const palette = [...BUILTIN_PALETTE, ...pluginInfosToNodePaletteItems(plugins)];
  return (
    <Paper withBorder p="xs" w={220} style={{ position: 'absolute', right: 12, top: 12, zIndex: 5, maxHeight: 'calc(100% - 24px)', overflowY: 'auto' }} data-testid="node-palette">
      <Group justify="space-between" mb={4}>
        <Text fw={700} size="sm">
          Node Palette
        </Text>
        <CloseButton size="sm" aria-label="Close palette" onClick={onClose} />
      </Group>
      <Text size="xs" c="dimmed" mb={6}>
        Click a node to add it to canvas
      </Text>
      {PALETTE_GROUPS.filter((group) => palette.some((entry) => entry.category === group.category)).map((group) => (
        <Stack key={group.category} gap={2} mb={6}>
          <Text size="xs" fw={600}>
            {group.title}
          </Text>
          {palette
            .filter((entry) => entry.category === group.category)
            .map((entry) => (
              <Button key={`${entry.type}-${entry.pluginId ?? ''}`} size="compact-xs" variant="light" justify="start" style={{ borderLeft: `3px solid ${entry.color}` }} onClick={() => onAdd(entry)}>
                {entry.label}
              </Button>
            ))}
        </Stack>
      ))}
    </Paper>
  );
}
