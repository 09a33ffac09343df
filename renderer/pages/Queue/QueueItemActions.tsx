/** The queue card's header controls: pause, stop or resume, the status and type badges, and the item menu. */

import { IconCheck, IconClock, IconPlayerPause, IconPlayerPlay, IconPlayerStop, IconX } from '@tabler/icons-react';
import { isCloudQueueItem } from '../../domains/processing/queue/queueStore';
import { stopMarks } from '../../domains/processing/queue/stopMarks';
import { useStore } from '../../utils/useStore';
import type { QueueItem, QueueItemStatus } from '../../domains/processing/queue/types';
import { PlainBadge, PlainButton, PlainGroup } from '../../shared/plainKit';
import { QueueItemMenu } from './QueueItemMenu';
import { STATUS_LABELS, STOP_MARK_LABELS, stoppedWithoutCheckpoint, typeLabel } from '../../domains/processing/queue/queuePageRules';

// A waiting item shows a clock: it runs when its turn comes.
const STATUS_ICONS: Record<QueueItemStatus, typeof IconCheck> = {
  pending: IconClock,
  processing: IconPlayerPlay,
  completed: IconCheck,
  failed: IconX,
  stopped: IconPlayerStop,
};

export interface QueueItemActionsProps {
  item: QueueItem;
  isFirst: boolean;
  onStartNow(id: string): void;
  onResume(id: string): void;
  onPause(id: string): void;
  onStop(id: string): void;
  onRemove(id: string): void;
  onDuplicate(id: string): void;
  onMoveToTop(id: string): void;
}

export function QueueItemActions(props: QueueItemActionsProps) {
  const { item } = props;
  // A stop or pause the user asked for shows at once, and the item offers nothing until it is recorded.
  const mark = useStore(stopMarks, (state) => state.marks[item.id]);
  const status = mark ? STOP_MARK_LABELS[mark] : (STATUS_LABELS[item.status] ?? STATUS_LABELS.pending);
  const StatusIcon = mark ? (mark === 'pausing' ? IconPlayerPause : IconPlayerStop) : (STATUS_ICONS[item.status] ?? IconClock);
  const cloud = isCloudQueueItem(item);
  const processing = item.status === 'processing' && !mark;
  return (
    <PlainGroup gap={4} wrap="nowrap">
      {processing && !cloud && (
        <PlainButton size="xs" variant="light" leftSection={<IconPlayerPause size={14} />} onClick={() => props.onPause(item.id)}>
          Pause
        </PlainButton>
      )}
      {processing && cloud && (
        <PlainButton size="xs" color="red" variant="light" leftSection={<IconPlayerStop size={14} />} onClick={() => props.onStop(item.id)}>
          Stop
        </PlainButton>
      )}
      {item.status === 'stopped' && !mark && (
        <PlainButton
          size="xs"
          variant="light"
          leftSection={<IconPlayerPlay size={14} />}
          title={stoppedWithoutCheckpoint(item) && !item.isPipeline ? 'Starts over from the beginning: the stop kept no partial output' : undefined}
          onClick={() => props.onResume(item.id)}
        >
          Resume
        </PlainButton>
      )}
      <PlainBadge
        color={status.color}
        leftSection={<StatusIcon size={12} />}
        className={processing || mark ? 'tavro-pulse' : undefined}
        data-testid="card-status"
      >
        {status.label}
      </PlainBadge>
      <PlainBadge variant="outline">{typeLabel(item)}</PlainBadge>
      {cloud && <PlainBadge variant="light">☁️ Cloud</PlainBadge>}
      {item.editedSegments && item.editedSegments.length > 0 && <PlainBadge variant="light">Edited</PlainBadge>}
      <QueueItemMenu props={props} marked={Boolean(mark)} />
    </PlainGroup>
  );
}
