/** The queue card's body: a pipeline item's steps, or a single item's model and output settings. */

import { Badge, Button, Group, Stack, Text } from '@mantine/core';
import { IconFrame, IconKeyframes, IconMinimize, IconWand } from '@tabler/icons-react';
import type { QueueItem } from '../../domains/processing/queue/types';
import { getQueueItemOutputSettingsLabel } from './queuePageRules';

const STEP_ICONS: Record<string, typeof IconWand> = { interpolation: IconKeyframes, upscaling: IconFrame, pass_resize: IconMinimize };

export function QueueItemDetails({ item, onView }: { item: QueueItem; onView(): void }) {
  const processing = item.status === 'processing';
  return (
    <>
      {item.isPipeline ? (
        <Stack gap={4}>
          <Text size="xs" c="dimmed">
            Pipeline Steps
          </Text>
          <Group gap={4}>
            {(item.pipelineSteps ?? []).map((step, stepIndex) => {
              const Icon = STEP_ICONS[step.type] ?? IconWand;
              const current = stepIndex === (item.currentStepIndex ?? 0);
              const done = stepIndex < (item.currentStepIndex ?? 0);
              return (
                <Badge
                  key={step.id}
                  variant={current ? 'filled' : 'light'}
                  color={done ? 'green' : undefined}
                  leftSection={<Icon size={12} />}
                  className={current && processing ? 'tavro-pulse' : undefined}
                >
                  {stepIndex + 1}
                </Badge>
              );
            })}
          </Group>
          {processing && (
            <Text size="xs">
              Processing step {(item.currentStepIndex ?? 0) + 1} of {item.pipelineSteps?.length ?? 0}
            </Text>
          )}
        </Stack>
      ) : (
        <Group gap="lg">
          <Stack gap={0}>
            <Text size="xs" c="dimmed">
              Model
            </Text>
            <Text size="sm">
              {item.engine ? `${item.engine}${item.backend ? ` (${item.backend})` : ''}` : 'Not set'}
              {item.model ? ` · ${item.model}${item.fp16 === false ? ' FP32' : ' FP16'}` : ''}
            </Text>
          </Stack>
          <Stack gap={0}>
            <Text size="xs" c="dimmed">
              Output Settings
            </Text>
            <Text size="sm">{getQueueItemOutputSettingsLabel(item)}</Text>
          </Stack>
          {processing && (
            <Button size="xs" variant="subtle" onClick={onView}>
              View
            </Button>
          )}
        </Group>
      )}
    </>
  );
}
