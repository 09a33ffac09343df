import { Group, Text, ThemeIcon } from '@mantine/core';
import { IconSparkles } from '@tabler/icons-react';

/** The application's name with its mark. */
export function AppMark({ size = 'md' }: { size?: 'md' | 'xl' }) {
  const large = size === 'xl';
  return (
    <Group gap={large ? 'md' : 'xs'} wrap="nowrap">
      <ThemeIcon size={large ? 56 : 30} radius="md" variant="gradient" gradient={{ from: 'brand.5', to: 'grape.5', deg: 135 }}>
        <IconSparkles size={large ? 32 : 18} stroke={1.6} />
      </ThemeIcon>
      <Text className="tavro-wordmark" fz={large ? 56 : 26} lh={1}>
        tavro
      </Text>
    </Group>
  );
}
