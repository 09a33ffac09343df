/** The processing page's stage views: the timeline of stages and the execution strip. */

import { memo, useEffect, useReducer, useState } from 'react';
import { Box, Group, Loader, Stack, Text } from '@mantine/core';
import { IconCheck } from '@tabler/icons-react';
import type { ProcessingStage, StageEntry } from '../../domains/processing/telemetry/records';
import { formatSegmentDuration, layoutExecutionStrip, stageRows } from '../../domains/processing/telemetry/processingView';

export function StageTimeline(props: {
  stage: ProcessingStage;
  isCloud: boolean;
  fps: number;
  gpuType: string;
  stageHistory: StageEntry[];
  size: 'sm' | 'md';
}) {
  const [now, setNow] = useState(Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, []);
  const rows = stageRows({ ...props, now });
  return (
    <Group gap={props.size === 'sm' ? 'xs' : 'md'} align="flex-start" wrap="nowrap" data-testid="stage-timeline">
      {rows.map((row) => (
        <Stack key={row.stage} gap={2} style={{ flex: 1, minWidth: 0 }} data-state={row.state}>
          <Group gap={6} wrap="nowrap">
            {row.state === 'done' ? (
              <IconCheck size={14} color="var(--mantine-color-green-6)" />
            ) : row.state === 'active' && props.isCloud ? (
              <Loader size={12} />
            ) : (
              <Box w={10} h={10} style={{ borderRadius: 5, background: row.state === 'active' ? 'var(--mantine-color-violet-5)' : 'var(--mantine-color-gray-5)' }} />
            )}
            <Text size={props.size} fw={600} className={row.state === 'active' ? 'tavro-pulse' : undefined}>
              {row.title}
            </Text>
          </Group>
          <Text size="xs" c="dimmed">
            {row.description}
          </Text>
          {row.detail && (
            <Text size="xs" c="dimmed">
              {row.detail}
            </Text>
          )}
        </Stack>
      ))}
    </Group>
  );
}

// One formatter for the page's life: toLocaleTimeString with options builds a new one at each call,
// and the strip names its times at every drawing of the processing page.
const TIME_OF_DAY = new Intl.DateTimeFormat([], { hour: '2-digit', minute: '2-digit' });
const timeOfDay = (ms: number) => TIME_OF_DAY.format(ms);

interface StripProps {
  entries: StageEntry[];
  progress: number;
  progressCompleteAt?: number | null;
}

/** The strip reads the progress only for whether it reached 100: a step short of it draws nothing new. */
const sameStrip = (a: StripProps, b: StripProps) =>
  a.entries === b.entries && a.progressCompleteAt === b.progressCompleteAt && a.progress >= 100 === b.progress >= 100;

export const ExecutionStrip = memo(function ExecutionStrip({ entries, progress, progressCompleteAt = null }: StripProps) {
  // Redraws every second until the strip freezes, on its own clock: the progress events of the
  // page around it neither restart the clock nor move the strip in between.
  const frozen = progress >= 100;
  const [, tick] = useReducer((count: number) => count + 1, 0);
  useEffect(() => {
    if (frozen) return;
    const timer = setInterval(tick, 1000);
    return () => clearInterval(timer);
  }, [frozen]);
  const now = Date.now();
  const layout = layoutExecutionStrip(entries, progress, now, progressCompleteAt);
  if (!layout) return null;
  return (
    <Box data-testid="execution-strip">
      <Group gap={2} wrap="nowrap" align="flex-end">
        {layout.segments.map((segment, index) => (
          <Stack key={`${segment.entry.stage}-${index}`} gap={2} style={{ flex: segment.weight, minWidth: 80 }} data-stage={segment.entry.stage}>
            <Text size="xs" c="dimmed">
              {timeOfDay(segment.start)} · {segment.entry.label}
            </Text>
            <Text size="xs" fw={600}>
              {formatSegmentDuration(segment.duration)}
            </Text>
            <Box
              h={6}
              style={{
                borderRadius: 3,
                background: segment.open ? 'var(--mantine-color-violet-5)' : 'var(--mantine-color-gray-6)',
                boxShadow: segment.open ? '0 0 8px var(--mantine-color-violet-4)' : undefined,
              }}
            />
          </Stack>
        ))}
        <Stack gap={2} style={{ minWidth: 80 }}>
          <Text size="xs" c="dimmed">
            {timeOfDay(layout.endTime)}
          </Text>
          {layout.finished && (
            <Group gap={4}>
              <IconCheck size={12} />
              <Text size="xs">Finished</Text>
            </Group>
          )}
        </Stack>
      </Group>
    </Box>
  );
}, sameStrip);
