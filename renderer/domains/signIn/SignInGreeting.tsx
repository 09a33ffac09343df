/** The sign-in screen's greeting after a fresh sign-in, with its tagline once it is due. */

import { Stack, Text, ThemeIcon, Title } from '@mantine/core';
import { IconCheck } from '@tabler/icons-react';

export function SignInGreeting({ name, tagline }: { name: string; tagline: boolean }) {
  return (
    <Stack gap="md" data-testid="auth-gate-signed-in">
      <ThemeIcon size={48} radius="xl" color="green">
        <IconCheck size={28} />
      </ThemeIcon>
      <Title order={2}>Welcome, {name}</Title>
      {tagline && <Text c="dimmed">You're going to love it here</Text>}
    </Stack>
  );
}
