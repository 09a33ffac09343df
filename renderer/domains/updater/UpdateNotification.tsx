/** The notice in the lower right corner that offers a newer version and installs it. */

import { Button, Group, Loader, Paper, Stack, Text } from '@mantine/core';
import { IconDownload } from '@tabler/icons-react';
import { useState } from 'react';
import { shellAppUpdater, type AppUpdater } from './appUpdater';
import { useAutoUpdater } from './useAutoUpdater';

export function UpdateNotification({ updater }: { updater?: AppUpdater } = {}) {
  const { available, installing, progress, version, performUpdate } = useAutoUpdater(updater ?? shellAppUpdater());
  const [dismissed, setDismissed] = useState(false);
  if (!available || dismissed) return null;
  return (
    <Paper className="tavro-update-notice" shadow="lg" radius="md" p="md" withBorder role="status" data-testid="update-notification">
      <Group wrap="nowrap" align="flex-start" gap="sm">
        <IconDownload size={20} aria-hidden="true" />
        <Stack gap={4} style={{ flex: 1 }}>
          <Text fw={600} size="sm">
            Update Available
          </Text>
          <Text size="xs" c="dimmed">
            Version {version} is ready to install
          </Text>
          {installing && (
            <Stack gap={4} mt={4}>
              <Text size="xs" data-testid="update-progress">
                {progress}%
              </Text>
              <div className="tavro-update-track">
                <div className="tavro-update-fill" style={{ width: `${progress}%` }} />
              </div>
            </Stack>
          )}
          <Group gap="xs" justify="flex-end" mt={4}>
            <Button size="xs" variant="subtle" color="gray" disabled={installing} onClick={() => setDismissed(true)}>
              Dismiss
            </Button>
            <Button
              size="xs"
              variant="subtle"
              disabled={installing}
              leftSection={installing ? <Loader size={12} /> : undefined}
              onClick={() => void performUpdate()}
            >
              {installing ? 'Installing...' : 'Install Now'}
            </Button>
          </Group>
        </Stack>
      </Group>
    </Paper>
  );
}
