/** Where a finished item's output went: the file's name (its whole path on hover) and a button that shows it in its folder. */

import { Button, Group, Stack, Text } from '@mantine/core';
import { IconFolder } from '@tabler/icons-react';
import { lastPathElement } from '../../bridge/fileSystem';
import { openPathInFileManager } from '../../frontendCommandBridge';
import { errorText } from '../../domains/processing/queue/errorText';
import { showToast } from '../../services/toast';
import { showInFolderLabel } from '../../utils/platform';

/** Opens the file's folder; a file that is gone (moved, deleted) says so. */
export function showOutputInFolder(path: string): void {
  openPathInFileManager(path).catch((error: unknown) => showToast('danger', errorText(error)));
}

export interface OutputFileLineProps {
  path: string;
  showName?: boolean;
  showButton?: boolean;
  testId?: string;
}

export function OutputFileLine({ path, showName = true, showButton = true, testId }: OutputFileLineProps) {
  return (
    <Group gap="xs" wrap="nowrap" data-testid={testId} style={{ minWidth: 0 }}>
      {showName && (
        <Stack gap={0} style={{ minWidth: 0 }}>
          <Text size="xs" c="dimmed">
            Output
          </Text>
          <Text size="sm" truncate="start" title={path} data-testid="output-file-name">
            {lastPathElement(path)}
          </Text>
        </Stack>
      )}
      {showButton && (
        <Button size="xs" variant="light" leftSection={<IconFolder size={14} />} onClick={() => showOutputInFolder(path)} style={{ flexShrink: 0 }}>
          {showInFolderLabel()}
        </Button>
      )}
    </Group>
  );
}
