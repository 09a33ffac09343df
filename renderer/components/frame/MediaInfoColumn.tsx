import { Stack, Text, ThemeIcon } from '@mantine/core';
import { IconInfoCircle } from '@tabler/icons-react';

/** The column beside Add Task that describes the chosen input. */
export function MediaInfoColumn() {
  return (
    <aside className="tavro-media-column" aria-label="Media information" data-testid="media-info-column">
      <Stack gap="xs" align="center" p="lg">
        <ThemeIcon variant="light" color="gray" size="lg" radius="md">
          <IconInfoCircle size={18} stroke={1.6} />
        </ThemeIcon>
        <Text size="sm" fw={500}>
          Media information
        </Text>
        <Text size="xs" c="dimmed" ta="center">
          Resolution, frame rate, duration and streams of the input appear here.
        </Text>
      </Stack>
    </aside>
  );
}
