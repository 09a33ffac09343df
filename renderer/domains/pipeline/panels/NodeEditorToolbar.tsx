/** The canvas's toolbar: palette, queueing, reset, deleting the selection, pipeline files and the graph's size. */

import { ActionIcon, Button, Group, Paper, Text, Tooltip } from '@mantine/core';
import { IconDeviceFloppy, IconFolderOpen, IconTrash } from '@tabler/icons-react';
import { useRef } from 'react';

export interface NodeEditorToolbarProps {
  showPalette: boolean;
  nodeCount: number;
  edgeCount: number;
  selectedCount: number;
  onTogglePalette(): void;
  onQueue(): void;
  onReset(): void;
  onDeleteSelected(): void;
  onSave(): void;
  onLoad(file: File): void;
}

export function NodeEditorToolbar({ showPalette, nodeCount, edgeCount, selectedCount, onTogglePalette, onQueue, onReset, onDeleteSelected, onSave, onLoad }: NodeEditorToolbarProps) {
  const fileInput = useRef<HTMLInputElement | null>(null);
  return (
    <Paper withBorder p={6} style={{ position: 'absolute', left: 12, top: 12, zIndex: 5 }}>
      <Group gap={6}>
        <Button size="xs" variant="default" onClick={onTogglePalette}>
          {showPalette ? 'Hide Palette' : 'Add Node'}
        </Button>
        <Button size="xs" onClick={onQueue}>
          Add to Queue
        </Button>
        <Button size="xs" variant="default" onClick={onReset}>
          Reset
        </Button>
        <Tooltip label={`Delete Selected (${selectedCount})`}>
          <ActionIcon variant="subtle" aria-label={`Delete Selected (${selectedCount})`} onClick={onDeleteSelected}>
            <IconTrash size={16} />
          </ActionIcon>
        </Tooltip>
        <Tooltip label="Save Pipeline">
          <ActionIcon variant="subtle" aria-label="Save Pipeline" onClick={onSave}>
            <IconDeviceFloppy size={16} />
          </ActionIcon>
        </Tooltip>
        <Tooltip label="Load Pipeline">
          <ActionIcon variant="subtle" aria-label="Load Pipeline" onClick={() => fileInput.current?.click()}>
            <IconFolderOpen size={16} />
          </ActionIcon>
        </Tooltip>
        <Text size="xs" c="dimmed" data-testid="node-counter">
          {nodeCount} nodes · {edgeCount} links
        </Text>
      </Group>
      <input
        ref={fileInput}
        type="file"
        accept=".json"
        hidden
        data-testid="load-pipeline-input"
        onChange={(event) => {
          const file = event.currentTarget.files?.[0];
          event.currentTarget.value = '';
          if (file) onLoad(file);
        }}
      />
    </Paper>
  );
}
