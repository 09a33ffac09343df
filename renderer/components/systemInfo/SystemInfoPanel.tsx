/** The settings page's About facts: the version card with the manual update, and the machine's facts. */

import { Badge, Button, Group, Loader, Paper, Progress, Stack, Text } from '@mantine/core';
import { IconDownload, IconRefresh } from '@tabler/icons-react';
import type { ThemeSetting } from '../../domains/settings/settingsStore';
import { SettingsGroup } from '../../domains/settings/SettingsBlocks';
import { gpuMemoryText } from './systemInfoLabels';
import { defaultSystemInfoSources, useSettingsSystemInfo, type SettingsSystemInfo, type SystemInfoSources } from './useSettingsSystemInfo';

function Row({ label, value }: { label: string; value: string }) {
  return (
    <Group justify="space-between" wrap="nowrap" gap="md">
      <Text size="sm" c="dimmed">
        {label}
      </Text>
      <Text size="sm" ta="right">
        {value}
      </Text>
    </Group>
  );
}

function UpdateControls({ info }: { info: SettingsSystemInfo }) {
  const { updateStatus, updateVersion, updateProgress, checkForUpdates, installUpdate } = info;
  switch (updateStatus) {
    case 'checking':
      return (
        <Group gap="xs">
          <Loader size="xs" />
          <Text size="sm">Checking...</Text>
        </Group>
      );
    case 'up-to-date':
      return <Badge color="green">Up to date</Badge>;
    case 'available':
      return (
        <Group gap="sm">
          <Badge color="orange">v{updateVersion} available</Badge>
          <Button size="xs" leftSection={<IconDownload size={14} />} onClick={() => void installUpdate()}>
            Install Update
          </Button>
        </Group>
      );
    case 'downloading':
      return (
        <Stack gap={4} miw={160}>
          <Text size="sm">Installing... {updateProgress}%</Text>
          <Progress value={updateProgress} size="sm" aria-label="Update progress" />
        </Stack>
      );
    case 'error':
      return (
        <Group gap="sm">
          <Badge color="red">Error</Badge>
          <Button size="xs" variant="default" leftSection={<IconRefresh size={14} />} onClick={() => void checkForUpdates()}>
            Retry
          </Button>
        </Group>
      );
    default:
      return (
        <Button size="xs" variant="default" leftSection={<IconRefresh size={14} />} onClick={() => void checkForUpdates()}>
          Check for Updates
        </Button>
      );
  }
}

/** The version card and the system information, from facts already loaded. */
export function SystemInfoView({ info }: { info: SettingsSystemInfo }) {
  const { systemInfo, gpuMemory, appVersion } = info;
  return (
    <Stack gap="md" data-testid="system-info-panel">
      {appVersion !== '' && (
        <Paper withBorder radius="md" p="md" data-testid="version-card">
          <Group justify="space-between" wrap="nowrap">
            <Stack gap={0}>
              <Text fw={600}>Version</Text>
              <Text size="sm" c="dimmed">
                v{appVersion}
              </Text>
            </Stack>
            {info.updatesAvailable && info.updatesConfigured === false ? (
              <Text size="sm" c="dimmed" data-testid="updates-not-set-up">
                Updates are not set up for this build
              </Text>
            ) : (
              info.updatesAvailable && info.updatesConfigured !== null && <UpdateControls info={info} />
            )}
          </Group>
          {info.updateStatus === 'error' && (
            <Text size="xs" c="red" mt="xs">
              {info.updateError}
            </Text>
          )}
        </Paper>
      )}
      <SettingsGroup title="System Information">
        <Row label="Operating System" value={systemInfo.os} />
        <Row label="CPU" value={systemInfo.cpu} />
        <Row label="GPU" value={systemInfo.gpu} />
        <Row label="Memory" value={systemInfo.memory} />
        {gpuMemory && <Row label="GPU Memory" value={gpuMemoryText(gpuMemory)} />}
      </SettingsGroup>
    </Stack>
  );
}

export interface SystemInfoPanelProps {
  theme: ThemeSetting;
  sources?: SystemInfoSources;
}

export function SystemInfoPanel({ theme, sources = defaultSystemInfoSources }: SystemInfoPanelProps) {
  return <SystemInfoView info={useSettingsSystemInfo(theme, sources)} />;
}
