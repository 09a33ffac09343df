/**
 * One queue item as a card: thumbnail, input, status, type, model, output settings, estimate and
 * progress. Drawn from plain elements with the kit's classes (shared/plainKit), so that the cards
 * in view cost their markup and not the kit's components.
 */

import { memo } from 'react';
import { Progress } from '@mantine/core';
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
import { kitRem, PlainBadge, PlainCard, PlainGroup, PlainImage, PlainStack, PlainText } from '../../shared/plainKit';

const THUMBNAIL_BOX = { flexShrink: 0, width: kitRem(284), height: kitRem(160), position: 'relative' } as const;
const NO_THUMBNAIL = { background: 'var(--mantine-color-dark-6)', borderRadius: 4, height: kitRem(160) } as const;
const PLACE_BADGE = { position: 'absolute', top: kitRem(6), left: kitRem(6) } as const;
const BODY = { flex: 1, minWidth: 0 } as const;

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
    <PlainCard radius="md" padding="sm" data-testid={`queue-card-${item.id}`} data-status={item.status}>
      <PlainGroup align="flex-start" wrap="nowrap" gap="md">
        <div style={THUMBNAIL_BOX} className="">
          {url ? (
            <PlainImage src={url} height={160} width={284} fit="cover" radius="sm" alt="" />
          ) : (
            <PlainGroup justify="center" style={NO_THUMBNAIL}>
              <IconVideo size={40} />
            </PlainGroup>
          )}
          <PlainBadge size="sm" style={PLACE_BADGE}>
            #{index + 1}
          </PlainBadge>
        </div>

        <PlainStack gap={6} style={BODY}>
          <PlainGroup justify="space-between" wrap="nowrap">
            <PlainText truncate="end" title={item.resumeOriginalInputVideo || item.inputVideo} style={{ fontWeight: 600 }}>
              {fileNameOf(item)}
            </PlainText>
            <QueueItemActions {...props} />
          </PlainGroup>

          {item.status === 'pending' && item.editedSegments && item.editedSegments.length > 0 && (
            <PlainText size="xs" c="dimmed">
              {item.inputVideo.slice(0, 75)}...
            </PlainText>
          )}

          <QueueItemDetails item={item} onView={props.onView} edits={props.edits} />

          {item.status === 'pending' && estimate && (
            <PlainGroup gap={4}>
              <IconClock size={14} />
              <PlainText size="xs">
                {estimate.reliable ? '' : '~'}
                {formatDuration(estimate.seconds)} at {estimate.avgFps.toFixed(1)} fps{estimate.reliable ? '' : ' (rough)'}
              </PlainText>
            </PlainGroup>
          )}

          {processing && (
            <PlainStack gap={2}>
              <PlainText size="xs">Processing... {Math.round(item.progress)}%</PlainText>
              <Progress value={item.progress} size="sm" />
            </PlainStack>
          )}

          {output && (
            // A studio export names its file in its details already.
            <OutputFileLine path={output} showName={!isStudioQueueItem(item)} testId="card-output" />
          )}

          {item.status === 'completed' && item.completionNote && (
            <PlainText size="xs" c="orange" lineClamp={3} title={item.completionNote} data-testid="queue-card-note">
              {item.completionNote}
            </PlainText>
          )}

          {item.status === 'failed' && item.failureReason && (
            <PlainText size="xs" c="red" lineClamp={3} title={item.failureReason} data-testid="queue-card-failure">
              {item.failureReason}
            </PlainText>
          )}

          {hasCheckpoint && (
            <PlainStack gap={2}>
              <PlainText size="xs">{stoppedWithCheckpointText(item)}</PlainText>
              <Progress value={stoppedPercent(item)} size="sm" color="yellow" />
            </PlainStack>
          )}

          {stoppedWithoutCheckpoint(item) && !item.isPipeline && (
            <PlainText size="xs" c="dimmed" data-testid="queue-card-no-checkpoint">
              {NO_CHECKPOINT_TEXT}
            </PlainText>
          )}
        </PlainStack>
      </PlainGroup>
    </PlainCard>
  );
}

/** Drawn again only when its item object, position or first-place flag changes. */
export const QueueItemCard = memo(
  QueueItemCardView,
  (a, b) => a.item === b.item && a.index === b.index && a.isFirst === b.isFirst && a.estimate === b.estimate,
);
