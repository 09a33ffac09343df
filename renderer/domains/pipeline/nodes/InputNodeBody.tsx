/** The input node's video: its file name, whether it is edited, and Browse and Edit. */

import { Button, Group, Text } from '@mantine/core';
import type { NodeViewData } from './nodeViewData';

const fileName = (path: unknown) => (typeof path === 'string' && path ? path.split(/[\\/]/).pop() ?? path : 'No file selected');

export function InputNodeBody({ data }: { data: NodeViewData }) {
  const config = data.config ?? {};
  const edited = Array.isArray(config.editedSegments) && config.editedSegments.length > 0;
  return (
    <>
      <Text size="xs" truncate data-testid="input-file">
        {fileName(config.filePath)}
      </Text>
      {edited && <Text size="xs" c="teal">Edited</Text>}
      <Group gap={4}>
        <Button size="compact-xs" onClick={data.onBrowse}>
          Browse
        </Button>
        <Button size="compact-xs" variant="default" disabled={!config.filePath} onClick={data.onEdit}>
          Edit
        </Button>
      </Group>
    </>
  );
}
