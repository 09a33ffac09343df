import { AppShell, Card, Group, Stack, Text, Title } from '@mantine/core';
import { IconFolder, IconTerminal2 } from '@tabler/icons-react';
import { BackendStatusBadge } from './components/BackendStatusBadge';
import { EventLogList } from './components/EventLogList';
import { AppMark } from './components/shared/AppMark';
import { ColorSchemeControl } from './components/shared/ColorSchemeControl';
import { DragStrip } from './components/shared/DragStrip';
import { useBackendStatus } from './hooks/useBackendStatus';
import { useNavigation } from './hooks/useNavigation';
import { useShellEventLog } from './hooks/useShellEventLog';

/** The working window of the main page. */
export function MainApp() {
  const backendStatus = useBackendStatus();
  const logLines = useShellEventLog('ffmpeg-log');
  const { currentProject } = useNavigation();

  return (
    <AppShell header={{ height: 56 }} padding="lg">
      <AppShell.Header className="tavro-header">
        <DragStrip />
        <Group h="100%" px="lg" justify="space-between" className="tavro-header-content">
          <AppMark />
          <Group gap="md">
            <BackendStatusBadge status={backendStatus} />
            <ColorSchemeControl />
          </Group>
        </Group>
      </AppShell.Header>

      <AppShell.Main>
        <Stack gap="lg" maw={960} mx="auto">
          <Card withBorder padding="lg">
            <Group gap="sm" mb="xs">
              <IconFolder size={20} stroke={1.6} />
              <Title order={3}>Workspace</Title>
            </Group>
            <Text c="dimmed" size="sm">
              {currentProject ? currentProject : 'No project open'}
            </Text>
          </Card>

          <Card withBorder padding="lg">
            <Group gap="sm" mb="sm">
              <IconTerminal2 size={20} stroke={1.6} />
              <Title order={3}>Engine log</Title>
            </Group>
            <EventLogList lines={logLines} emptyText="Log lines of running jobs appear here." />
          </Card>
        </Stack>
      </AppShell.Main>
    </AppShell>
  );
}
