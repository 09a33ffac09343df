import { Stack, Text } from '@mantine/core';

/** A signed-in user's name over the e-mail (when there is one), each cut short where space runs out. */
export function UserNameLines({ name, email, weight }: { name: string; email: string | null; weight: number }) {
  return (
    <Stack gap={0} miw={0}>
      <Text size="sm" fw={weight} truncate>
        {name}
      </Text>
      {email && (
        <Text size="xs" c="dimmed" truncate>
          {email}
        </Text>
      )}
    </Stack>
  );
}
