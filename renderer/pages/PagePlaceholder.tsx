import { Badge, Center, Stack, Text, ThemeIcon, Title } from '@mantine/core';
import type { Icon } from '@tabler/icons-react';
import type { ReactNode } from 'react';

/** A page of the working window whose screen is not part of this build. */
export function PagePlaceholder({
  icon: Icon,
  title,
  line,
  children,
  testId,
}: {
  icon: Icon;
  title: string;
  line: string;
  children?: ReactNode;
  testId: string;
}) {
  return (
    <Center h="100%" p="xl" data-testid={testId}>
      <Stack align="center" gap="sm" maw={460}>
        <ThemeIcon size={64} radius="xl" variant="light">
          <Icon size={32} stroke={1.4} />
        </ThemeIcon>
        <Title order={2} className="tavro-page-title">
          {title}
        </Title>
        <Text c="dimmed" ta="center">
          {line}
        </Text>
        {children ?? (
          <Badge variant="outline" color="gray" tt="none">
            Not available in this build
          </Badge>
        )}
      </Stack>
    </Center>
  );
}
