/** The processing page once the item of the run failed: what failed and why, with the way back to the queue. */

import { Button, Group, Paper, Stack, Text, ThemeIcon, Title } from '@mantine/core';
import { IconX } from '@tabler/icons-react';
import type { FailureInfo } from '../../domains/processing/telemetry/records';
import { inputFileName } from '../../domains/processing/telemetry/processingView';

export function FailedView({ info, onBack }: { info: FailureInfo; onBack: () => void }) {
  return (
    <Stack p="md" gap="md" data-testid="processing-failed">
      <Group justify="space-between">
        <Title order={3}>Processing Failed</Title>
        <Button onClick={onBack}>Back to Queue</Button>
      </Group>
      <Stack align="center" gap={4}>
        <ThemeIcon size={64} radius="xl" color="red">
          <IconX size={36} />
        </ThemeIcon>
        <Text fw={600}>{inputFileName(info.item.inputVideo)}</Text>
      </Stack>
      <Paper withBorder p="sm" radius="md">
        <Text size="sm" c="red" style={{ whiteSpace: 'pre-wrap', wordBreak: 'break-word' }} data-testid="processing-failure-text">
          {info.message}
        </Text>
      </Paper>
    </Stack>
  );
}
