import { Group, Stack, Text } from '@mantine/core';
import { IconClock, IconGauge } from '@tabler/icons-react';
import { useMemo } from 'react';
import { framesLabel, stepLabel, summarizeQueue, type RunItem, type RunProgress, type SummaryStatus } from './terminalRules';

const STATUS_COLORS: Record<SummaryStatus, string> = {
  Processing: 'blue',
  Queued: 'yellow',
  Idle: 'dimmed',
};

/** The queue's counts and the running item's step, frames, speed and time left. */
export function TerminalProcessingSummary({
  items,
  progress,
  logCount,
}: {
  items: readonly RunItem[];
  progress: RunProgress;
  logCount: number;
}) {
  const summary = useMemo(() => summarizeQueue(items), [items]);
  const frames = framesLabel(progress);
  return (
    <Stack gap={4} px="md" py={6} className="tavro-terminal-summary" data-testid="terminal-summary">
      <Group justify="space-between" wrap="nowrap" gap="sm">
        <Group gap="xs" wrap="nowrap" miw={0}>
          <Text size="xs" fw={600} c={STATUS_COLORS[summary.status]} data-testid="terminal-summary-status">
            {summary.status}
          </Text>
          <Text size="xs" c="dimmed" truncate>
            {summary.itemLabel}
          </Text>
        </Group>
        <Text size="xs" c="dimmed" ff="monospace">
          Logs: {logCount}
        </Text>
      </Group>
      <Group justify="space-between" wrap="nowrap" gap="sm">
        <Group gap="md" wrap="nowrap">
          <Text size="xs" c="dimmed">
            {stepLabel(progress)}
          </Text>
          {frames && (
            <Text size="xs" c="dimmed" ff="monospace">
              {frames}
            </Text>
          )}
          {progress.fpsText && (
            <Group gap={4} wrap="nowrap">
              <IconGauge size={12} stroke={1.6} />
              <Text size="xs" c="dimmed" ff="monospace">
                {progress.fpsText}
              </Text>
            </Group>
          )}
          {progress.etaText && (
            <Group gap={4} wrap="nowrap">
              <IconClock size={12} stroke={1.6} />
              <Text size="xs" c="dimmed" ff="monospace">
                {progress.etaText}
              </Text>
            </Group>
          )}
        </Group>
        <Group gap="md" wrap="nowrap">
          <Text size="xs" c="dimmed">
            Pending {summary.pending}
          </Text>
          <Text size="xs" c="dimmed">
            Done {summary.completed}
          </Text>
          {summary.failed > 0 && (
            <Text size="xs" c="red">
              Failed {summary.failed}
            </Text>
          )}
        </Group>
      </Group>
    </Stack>
  );
}
