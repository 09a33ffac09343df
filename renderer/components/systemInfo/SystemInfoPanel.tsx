/** The settings page's system section: machine facts, detected GPU memory and the manual update. */

import { Button, Group, Progress, Stack, Text } from '@mantine/core';
import type { ThemeSetting } from '../../stores/settingsStore';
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
  const { updateStatus, updateVersion, updateProgress, updateError, checkForUpdates, installUpdate } = info;
  switch (updateStatus) {
    case 'checking':
      return <Button size="xs" loading>Checking...</Button>;
    case 'available':
      return (
        <Group gap="sm">
          <Text size="sm">Version {updateVersion} is available</Text>
          <Button size="xs" onClick={() => void installUpdate()}>Install Update</Button>
        </Group>
      );
    case 'downloading':
      return (
        <Stack gap={4}>
          <Text size="sm">Installing... {updateProgress}%</Text>
          <Progress value={updateProgress} size="sm" aria-label="Update progress" />
        </Stack>
      );
    case 'up-to-date':
      return (
        <Group gap="sm">
          <Text size="sm">You are on the latest version</Text>
          <Button size="xs" variant="default" onClick={() => void checkForUpdates()}>Check for Updates</Button>
        </Group>
      );
    case 'error':
      return (
        <Group gap="sm">
          <Text size="sm" c="red">{updateError}</Text>
          <Button size="xs" variant="default" onClick={() => void checkForUpdates()}>Retry</Button>
        </Group>
      );
    default:
      return <Button size="xs" variant="default" onClick={() => void checkForUpdates()}>Check for Updates</Button>;
  }
}

export interface SystemInfoPanelProps {
  theme: ThemeSetting;
  sources?: SystemInfoSources;
}

export function SystemInfoPanel({ theme, sources = defaultSystemInfoSources }: SystemInfoPanelProps) {
  const info = useSettingsSystemInfo(theme, sources);
  const { systemInfo, gpuMemory, appVersion } = info;
  return (
    <Stack gap="xs" data-testid="system-info-panel">
      <Row label="Operating System" value={systemInfo.os} />
      <Row label="CPU" value={systemInfo.cpu} />
      <Row label="GPU" value={systemInfo.gpu} />
      <Row label="Memory" value={systemInfo.memory} />
      {gpuMemory && <Row label="GPU Memory" value={gpuMemoryText(gpuMemory)} />}
      {appVersion !== '' && <Row label="Version" value={appVersion} />}
      {info.updatesAvailable && <UpdateControls info={info} />}
    </Stack>
  );
}
