/** The queue card's header controls: pause, stop or resume, the status and type badges, and the item menu. */

import { ActionIcon, Badge, Button, Group, Menu } from '@mantine/core';
import { IconArrowUp, IconCheck, IconClock, IconCopy, IconDots, IconPlayerPause, IconPlayerPlay, IconPlayerStop, IconTrash, IconX } from '@tabler/icons-react';
import { isCloudQueueItem } from '../../domains/processing/queue/queueStore';
import { stopMarks } from '../../domains/processing/queue/stopMarks';
import { useStore } from '../../utils/useStore';
import type { QueueItem, QueueItemStatus } from '../../domains/processing/queue/types';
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
      {item.status === 'stopped' && !mark && (
        <Button
          size="xs"
          variant="light"
          leftSection={<IconPlayerPlay size={14} />}
          title={stoppedWithoutCheckpoint(item) && !item.isPipeline ? 'Starts over from the beginning: the stop kept no partial output' : undefined}
          onClick={() => props.onResume(item.id)}
        >
          Resume
        </Button>
      )}
      <Badge
        color={status.color}
        leftSection={<StatusIcon size={12} />}
        className={processing || mark ? 'tavro-pulse' : undefined}
        data-testid="card-status"
      >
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
            disabled={item.status === 'processing' || Boolean(mark)}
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
  );
}
