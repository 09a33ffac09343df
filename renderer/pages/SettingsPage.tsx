import { Stack } from '@mantine/core';
import { IconSettings } from '@tabler/icons-react';
import { ColorSchemeControl } from '../components/shared/ColorSchemeControl';
import { DiscordPresenceSwitch } from '../components/shared/DiscordPresenceSwitch';
import { PagePlaceholder } from './PagePlaceholder';

export default function SettingsPage() {
  return (
    <PagePlaceholder icon={IconSettings} title="Settings" line="Processing, performance and interface preferences." testId="page-settings">
      <Stack gap="sm" align="center">
        <ColorSchemeControl size="sm" />
        <DiscordPresenceSwitch />
      </Stack>
    </PagePlaceholder>
  );
}
