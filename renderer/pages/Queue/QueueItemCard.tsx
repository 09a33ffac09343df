/** One queue item as a card: thumbnail, input, status, type, model, output settings, estimate and progress. */

import { memo } from 'react';
import { Badge, Box, Card, Group, Image, Progress, Stack, Text } from '@mantine/core';
import { IconClock, IconVideo } from '@tabler/icons-react';
import { toAssetUrl } from '../../frontendCommandBridge';
import type { QueueTimeEstimate } from '../../domains/processing/telemetry/queueTimeEstimate';
import { OutputFileLine } from '../../components/processing/OutputFileLine';
import { resolveExpectedOutputPath } from '../../domains/processing/queue/outputFiles';
import { isStudioQueueItem } from '../../domains/processing/queue/studioItemFacts';
import { QueueItemActions, type QueueItemActionsProps } from './QueueItemActions';
import { QueueItemDetails, type QueueItemEditActions } from './QueueItemDetails';
import { fileNameOf, formatDuration, NO_CHECKPOINT_TEXT, stoppedPercent, stoppedWithCheckpointText, stoppedWithoutCheckpoint } from '../../domains/processing/queue/queuePageRules';
import { useCardThumbnail } from '../../domains/processing/queue/useQueueView';

function thumbnailUrl(path: string | undefined): string | null {
  if (!path) return null;
  try {
    return toAssetUrl(path);
  } catch {
    return null;
  }
}

export interface QueueItemCardProps extends QueueItemActionsProps {
  index: number;
  estimate?: QueueTimeEstimate;
  onView(): void;
  edits: QueueItemEditActions;
}

function QueueItemCardView(props: QueueItemCardProps) {
  const { item, index, estimate } = props;
  const processing = item.status === 'processing';
  useCardThumbnail(item);
  const url = thumbnailUrl(item.thumbnail);
  const output = item.status === 'completed' ? resolveExpectedOutputPath(item) : undefined;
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
            <QueueItemActions {...props} />
          </Group>

          {item.status === 'pending' && item.editedSegments && item.editedSegments.length > 0 && (
            <Text size="xs" c="dimmed">
              {item.inputVideo.slice(0, 75)}...
            </Text>
          )}

          <QueueItemDetails item={item} onView={props.onView} edits={props.edits} />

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

          {output && (
            // A studio export names its file in its details already.
            <OutputFileLine path={output} showName={!isStudioQueueItem(item)} testId="card-output" />
          )}

          {item.status === 'completed' && item.completionNote && (
            <Text size="xs" c="orange" lineClamp={3} title={item.completionNote} data-testid="queue-card-note">
              {item.completionNote}
            </Text>
          )}

          {item.status === 'failed' && item.failureReason && (
            <Text size="xs" c="red" lineClamp={3} title={item.failureReason} data-testid="queue-card-failure">
              {item.failureReason}
            </Text>
          )}

          {hasCheckpoint && (
            <Stack gap={2}>
              <Text size="xs">{stoppedWithCheckpointText(item)}</Text>
              <Progress value={stoppedPercent(item)} size="sm" color="yellow" />
            </Stack>
          )}

          {stoppedWithoutCheckpoint(item) && !item.isPipeline && (
            <Text size="xs" c="dimmed" data-testid="queue-card-no-checkpoint">
              {NO_CHECKPOINT_TEXT}
            </Text>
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
