import { Box, Stack, Text, Title } from '@mantine/core';
import { InstalledPluginsPanel } from '../components/plugins/InstalledPluginsPanel';

export default function HubPage() {
  return (
    <Box p="xl" data-testid="page-hub" style={{ height: '100%', overflow: 'auto' }}>
      <Stack gap="lg" maw={960}>
        <Stack gap={4}>
          <Title order={2} className="tavro-page-title">
            Hub
          </Title>
          <Text c="dimmed">Community plug-ins, models and pipelines.</Text>
        </Stack>
        <InstalledPluginsPanel />
      </Stack>
    </Box>
  );
}
