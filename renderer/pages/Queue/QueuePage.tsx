/**
 * The queue page: every queued item as a card in a list that scrolls below the
 * page's header, with start, stop, pause and resume of the run.
 */

import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { ActionIcon, Button, Group, Modal, Stack, Text, Title } from '@mantine/core';
import { IconPlayerPlay, IconPlayerStop, IconRefresh, IconTrash } from '@tabler/icons-react';
import { getHardwareInfo, getInferenceBackend } from '../../frontendCommandBridge';
import { detectHardware } from '../../domains/processing/taskForm/taskFormRules';
import { navigateTo } from '../../stores/navigationStore';
import { getQueueState, updateQueueState } from '../../domains/processing/queue/queueStore';
import { STOP_DIALOG_TEXT, useStopActions } from '../../domains/processing/queue/stopActions';
import type { QueueItem } from '../../domains/processing/queue/types';
import type { QueueTimeEstimate } from '../../domains/processing/telemetry/queueTimeEstimate';
import { ProfileManager } from '../../domains/processing/taskForm/sources/profileManager';
import type { QueueItemEditActions } from './QueueItemDetails';
import { QueueItemDialogs, useQueueDialogTarget } from './QueueItemDialogs';
import { applyProfileToItem } from '../../domains/processing/queue/queueItemEdits';
import {
  clearQueue,
  duplicateQueueItem,
  moveQueueItemToTop,
  pauseQueueItem,
  removeQueueItem,
  resumeQueueItem,
} from '../../domains/processing/queue/queueItemActions';
import { formatDuration, startNowList } from '../../domains/processing/queue/queuePageRules';
import { startQueue } from '../../domains/processing/queue/startQueue';
import { useQueueItems } from '../../hooks/useQueueItems';
import { QueueList } from './QueueList';
import { useEstimates } from '../../domains/processing/queue/useQueueView';

export { startQueue } from '../../domains/processing/queue/startQueue';

export function Queue() {
  const items = useQueueItems();
  const processing = items.some((item) => item.status === 'processing');
  const processingItem = items.find((item) => item.status === 'processing') ?? null;
  const currentRef = useRef<QueueItem | null>(processingItem);
  currentRef.current = processingItem;
  const stop = useStopActions(currentRef);
  const [confirmClear, setConfirmClear] = useState(false);
  // The cards offer the profiles this machine runs.
  useEffect(() => void detectHardware(getHardwareInfo, getInferenceBackend), []);
  const estimates = useEstimates(items);

  const pending = items.filter((item) => item.status === 'pending');
  const completed = items.filter((item) => item.status === 'completed').length;
  const failed = items.filter((item) => item.status === 'failed').length;
  const estimated = pending.map((item) => estimates.get(item.id)).filter((e): e is QueueTimeEstimate => Boolean(e));
  const etaSeconds = estimated.reduce((sum, e) => sum + e.seconds, 0);
  const allReliable = estimated.length === pending.length && estimated.every((e) => e.reliable);
  const pendingEta = estimated.length === 0 ? '--' : `${allReliable ? '' : '~'}${formatDuration(etaSeconds)}`;

  const onStartNow = useCallback((id: string) => void startQueue((items) => startNowList(items, id)), []);

  const onResume = useCallback((id: string) => resumeQueueItem(id), []);

  const onPause = useCallback((id: string) => pauseQueueItem(id), []);

  const onRemove = useCallback((id: string) => removeQueueItem(id), []);

  const onDuplicate = useCallback((id: string) => void duplicateQueueItem(id), []);

  const onMoveToTop = useCallback((id: string) => moveQueueItemToTop(id), []);

  const [dialog, setDialog] = useQueueDialogTarget();
  const edits = useMemo<QueueItemEditActions>(
    () => ({
      onApplyProfile: (id, profileId) => {
        const profile = ProfileManager.getProfile(profileId);
        if (!profile) return;
        updateQueueState({ items: getQueueState().items.map((item) => (item.id === id ? applyProfileToItem(item, profile) : item)) });
      },
      onConfigure: (itemId) => setDialog({ kind: 'item', itemId }),
      onConfigurePipeline: (itemId) => setDialog({ kind: 'pipeline', itemId }),
      onEditStep: (itemId, stepIndex) => setDialog({ kind: 'step', itemId, stepIndex }),
    }),
    [setDialog],
  );

  const onStop = useCallback(() => stop.handleStop(), [stop]);
  const onView = useCallback(() => navigateTo('processing'), []);

  const clearAll = () => {
    clearQueue();
    setConfirmClear(false);
  };

  return (
    <Stack p="md" gap="md" h="100%" data-testid="queue-page">
      <Group justify="space-between">
        <Group gap="md">
          <Title order={3}>Queue</Title>
          {items.length > 0 && (
            <Group gap="md">
              <Text size="sm">Pending {pending.length}</Text>
              <Text size="sm">Completed {completed}</Text>
              {failed > 0 && <Text size="sm">Failed {failed}</Text>}
              {pending.length > 0 && <Text size="sm">Pending ETA {pendingEta}</Text>}
            </Group>
          )}
        </Group>
        <Group gap="xs">
          <ActionIcon variant="subtle" aria-label="Refresh" onClick={() => updateQueueState({ items: [...getQueueState().items] })}>
            <IconRefresh size={16} />
          </ActionIcon>
          {items.length > 0 && (
            <Button variant="default" leftSection={<IconTrash size={16} />} onClick={() => setConfirmClear(true)}>
              Clear All
            </Button>
          )}
          {processing && (
            <Button variant="default" onClick={onView}>
              View Processing
            </Button>
          )}
          {items.length > 0 &&
            (processing ? (
              <Button color="red" leftSection={<IconPlayerStop size={16} />} onClick={stop.handleStop}>
                Stop Processing
              </Button>
            ) : (
              <Button leftSection={<IconPlayerPlay size={16} />} onClick={() => void startQueue()}>
                Start Processing
              </Button>
            ))}
        </Group>
      </Group>

      {items.length === 0 ? (
        <Stack align="center" p="xl" gap="xs">
          <Text fw={600}>No items in queue</Text>
          <Text c="dimmed" size="sm">
            Add your first task to get started with video processing
          </Text>
          <Button onClick={() => navigateTo('addtask')}>Add Task</Button>
        </Stack>
      ) : (
        <QueueList
          items={items}
          estimates={estimates}
          onStartNow={onStartNow}
          onResume={onResume}
          onPause={onPause}
          onStop={onStop}
          onRemove={onRemove}
          onDuplicate={onDuplicate}
          onMoveToTop={onMoveToTop}
          onView={onView}
          edits={edits}
        />
      )}

      <QueueItemDialogs items={items} target={dialog} onClose={() => setDialog(null)} />

      <Modal opened={stop.showStopDialog} onClose={() => stop.setShowStopDialog(false)} title="Stop Processing" centered>
        <Text size="sm">{STOP_DIALOG_TEXT}</Text>
        <Group justify="flex-end" mt="md">
          <Button variant="default" onClick={() => stop.setShowStopDialog(false)}>
            Cancel
          </Button>
          <Button color="red" onClick={() => void stop.confirmStop(false)}>
            Stop
          </Button>
        </Group>
      </Modal>
      <Modal opened={confirmClear} onClose={() => setConfirmClear(false)} title="Clear queue" centered>
        <Text size="sm">Are you sure you want to clear the queue?</Text>
        <Group justify="flex-end" mt="md">
          <Button variant="default" onClick={() => setConfirmClear(false)}>
            Cancel
          </Button>
          <Button color="red" onClick={clearAll}>
            Clear All
          </Button>
        </Group>
      </Modal>
    </Stack>
  );
}

export default Queue;
