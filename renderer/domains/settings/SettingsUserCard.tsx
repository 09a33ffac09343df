/** The signed-in user at the top of the settings page's section column: photo, name and e-mail. */

import { Avatar, Group, Paper, Stack, Text } from '@mantine/core';
import { IconUser } from '@tabler/icons-react';
import { authState, getAvatarDisplayUrl } from '../signIn';
import { useStore } from '../../utils/useStore';

export function SettingsUserCard() {
  const user = useStore(authState, (state) => state.currentUser);
  if (!user) return null;
  const name = user.displayName || 'User';
  const photo = getAvatarDisplayUrl(user);
  return (
    <Paper withBorder radius="md" p="xs" data-testid="settings-user-card">
      <Group gap="sm" wrap="nowrap">
        <Avatar src={photo || null} alt={photo ? name : undefined} size={32} radius="xl" data-testid="settings-user-photo" data-has-photo={photo ? 'true' : 'false'}>
          <IconUser size={18} />
        </Avatar>
        <Stack gap={0} style={{ minWidth: 0 }}>
          <Text size="sm" fw={600} truncate>
            {name}
          </Text>
          {user.email && (
            <Text size="xs" c="dimmed" truncate>
              {user.email}
            </Text>
          )}
        </Stack>
      </Group>
    </Paper>
  );
}
