/** One queue item as a card: thumbnail, input, status, type, model, output settings, estimate and progress. */

import { memo } from 'react';
import { ActionIcon, Badge, Box, Button, Card, Group, Image, Menu, Progress, Stack, Text } from '@mantine/core';
import {
  IconArrowUp,
  IconCheck,
  IconClock,
  IconCopy,
  IconDots,
  IconFrame,
  IconKeyframes,
  IconMinimize,
  IconPlayerPause,
  IconPlayerPlay,
  IconPlayerStop,
  IconQuestionMark,
  IconTrash,
  IconVideo,
  IconWand,
  IconX,
} from '@tabler/icons-react';
import { toAssetUrl } from '../../frontendCommandBridge';
import { isCloudQueueItem } from '../../domains/processing/queue/queueStore';
import type { QueueItem, QueueItemStatus } from '../../domains/processing/queue/types';
import type { QueueTimeEstimate } from '../../domains/processing/telemetry/queueTimeEstimate';
import { fileNameOf, formatDuration, getQueueItemOutputSettingsLabel, STATUS_LABELS, stoppedPercent, typeLabel } from './queuePageRules';

const STATUS_ICONS: Record<QueueItemStatus, typeof IconCheck> = {
  pending: IconQuestionMark,
  processing: IconPlayerPlay,
  completed: IconCheck,
  failed: IconX,
  stopped: IconPlayerStop,
};

const STEP_ICONS: Record<string, typeof IconWand> = { interpolation: IconKeyframes, upscaling: IconFrame, pass_resize: IconMinimize };

function thumbnailUrl(path: string | undefined): string | null {
  if (!path) return null;
  try {
    return toAssetUrl(path);
  } catch {
    return null;
  }
}

export interface QueueItemCardProps {
  item: QueueItem;
  index: number;
  isFirst: boolean;
  estimate?: QueueTimeEstimate;
  onStartNow(id: string): void;
  onResume(id: string): void;
  onPause(id: string): void;
  onStop(id: string): void;
  onRemove(id: string): void;
  onDuplicate(id: string): void;
  onMoveToTop(id: string): void;
  onView(): void;
}

function QueueItemCardView(props: QueueItemCardProps) {
  const { item, index, estimate } = props;
  const status = STATUS_LABELS[item.status] ?? STATUS_LABELS.pending;
  const StatusIcon = STATUS_ICONS[item.status] ?? IconQuestionMark;
  const cloud = isCloudQueueItem(item);
  const processing = item.status === 'processing';
  const url = thumbnailUrl(item.thumbnail);
  const hasCheckpoint = item.status === 'stopped' && (Boolean(item.resumePartialPath) || (item.resumeProgressPercent ?? 0) > 0);

  return (
    <Card withBorder radius="md" padding="sm" data-testid={`queue-card-${item.id}`} data-status={item.status}>
      <Group align="flex-start" wrap="nowrap" gap="md">
        <Box pos="relative" w={284} h={160} style={{ flexShrink: 0 }}>
          {url ? (
            <Image src={url} h={160} w={284} fit="cover" radius="sm" alt="" />
          ) : (
            <Group h={160} justify="center" style={{ background: 'var(--mantine-color-dark-6)', borderRadius: 4 }}>
              <IconVideo size={40} />
            </Group>
          )}
          <Badge pos="absolute" top={6} left={6} size="sm">
            #{index + 1}
          </Badge>
        </Box>

        <Stack gap={6} style={{ flex: 1, minWidth: 0 }}>
          <Group justify="space-between" wrap="nowrap">
            <Text fw={600} truncate title={item.resumeOriginalInputVideo || item.inputVideo}>
              {fileNameOf(item)}
            </Text>
            <Group gap={4} wrap="nowrap">
              {processing && !cloud && (
                <Button size="xs" variant="light" leftSection={<IconPlayerPause size={14} />} onClick={() => props.onPause(item.id)}>
                  Pause
                </Button>
              )}
              {processing && cloud && (
                <Button size="xs" color="red" variant="light" leftSection={<IconPlayerStop size={14} />} onClick={() => props.onStop(item.id)}>
                  Stop
                </Button>
              )}
              {item.status === 'stopped' && (
                <Button size="xs" variant="light" leftSection={<IconPlayerPlay size={14} />} onClick={() => props.onResume(item.id)}>
                  Resume
                </Button>
              )}
              <Badge color={status.color} leftSection={<StatusIcon size={12} />} className={processing ? 'tavro-pulse' : undefined}>
                {status.label}
              </Badge>
              <Badge variant="outline">{typeLabel(item)}</Badge>
              {cloud && <Badge variant="light">☁️ Cloud</Badge>}
              {item.editedSegments && item.editedSegments.length > 0 && <Badge variant="light">Edited</Badge>}
              <Menu position="bottom-end">
                <Menu.Target>
                  <ActionIcon variant="subtle" aria-label="Item actions">
                    <IconDots size={16} />
                  </ActionIcon>
                </Menu.Target>
                <Menu.Dropdown>
                  <Menu.Item
                    leftSection={<IconPlayerPlay size={14} />}
                    disabled={processing}
                    onClick={() => (item.status === 'stopped' ? props.onResume(item.id) : props.onStartNow(item.id))}
                  >
                    {item.status === 'stopped' ? 'Resume Now' : 'Start Now'}
                  </Menu.Item>
                  <Menu.Item leftSection={<IconArrowUp size={14} />} disabled={props.isFirst} onClick={() => props.onMoveToTop(item.id)}>
                    Move to Top
                  </Menu.Item>
                  <Menu.Item leftSection={<IconCopy size={14} />} onClick={() => props.onDuplicate(item.id)}>
                    Duplicate
                  </Menu.Item>
                  <Menu.Item leftSection={<IconTrash size={14} />} color="red" onClick={() => props.onRemove(item.id)}>
                    Remove
                  </Menu.Item>
                </Menu.Dropdown>
              </Menu>
            </Group>
          </Group>

          {item.status === 'pending' && item.editedSegments && item.editedSegments.length > 0 && (
            <Text size="xs" c="dimmed">
              {item.inputVideo.slice(0, 75)}...
            </Text>
          )}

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
                <Button size="xs" variant="subtle" onClick={props.onView}>
                  View
                </Button>
              )}
            </Group>
          )}

          {item.status === 'pending' && estimate && (
            <Group gap={4}>
              <IconClock size={14} />
              <Text size="xs">
                {estimate.reliable ? '' : '~'}
                {formatDuration(estimate.seconds)} at {estimate.avgFps.toFixed(1)} fps{estimate.reliable ? '' : ' (rough)'}
              </Text>
            </Group>
          )}

          {processing && (
            <Stack gap={2}>
              <Text size="xs">Processing... {Math.round(item.progress)}%</Text>
              <Progress value={item.progress} size="sm" />
            </Stack>
          )}

          {hasCheckpoint && (
            <Stack gap={2}>
              <Text size="xs">Stopped with partial output {Math.round(stoppedPercent(item))}%</Text>
              <Progress value={stoppedPercent(item)} size="sm" color="yellow" />
            </Stack>
          )}
        </Stack>
      </Group>
    </Card>
  );
}

/** Drawn again only when its item object, position or first-place flag changes. */
export const QueueItemCard = memo(
  QueueItemCardView,
  (a, b) => a.item === b.item && a.index === b.index && a.isFirst === b.isFirst && a.estimate === b.estimate,
);
