/** The queue page: every queued item as a card, with start, stop, pause and resume of the run. */

import { useCallback, useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { ActionIcon, Button, Group, Modal, Stack, Text, Title } from '@mantine/core';
import { IconPlayerPlay, IconPlayerStop, IconRefresh, IconTrash } from '@tabler/icons-react';
import { showToast } from '../../services/toast';
import { navigateTo } from '../../stores/navigationStore';
import { appendTerminalLog } from '../../stores/terminalStore';
import { loadQueueProcessor } from '../../domains/processing/queue/queueProcessorAccess';
import { getQueueState, isCloudQueueItem, STOP_CLEARED, subscribeQueue, updateQueueState } from '../../domains/processing/queue/queueStore';
import { getLatestPartialOutputCandidate, isLikelyFilePath, isValidFinalOutputCandidate, moveCheckpointToAppTemp } from '../../domains/processing/queue/pathPolicy';
import { buildStoppedQueueItemFromCheckpoint } from '../../domains/processing/queue/stopCheckpoint';
import { STOP_DIALOG_TEXT, useStopActions } from '../../domains/processing/queue/stopActions';
import { reconcileTempArtifactsWithQueue } from '../../domains/processing/queue/tempArtifacts';
import { deleteThumbnailIfUnreferenced } from '../../domains/processing/queue/thumbnailLifecycle';
import { fileSystem } from '../../bridge/fileSystem';
import type { QueueItem } from '../../domains/processing/queue/types';
import { getProgressState } from '../../domains/processing/telemetry/progressStore';
import { estimateQueueItemTime, type QueueTimeEstimate } from '../../domains/processing/telemetry/queueTimeEstimate';
import { QueueItemCard } from './QueueItemCard';
import { duplicateItem, estimateKey, formatDuration, moveToTop, planResume, prepareStart } from './queuePageRules';
import { generateThumbnail } from '../../bridge/processingCommands';

const getItems = () => getQueueState().items;

export function useQueueItemsState(): QueueItem[] {
  return useSyncExternalStore(subscribeQueue, getItems, getItems);
}

/** Starts the run with the given list: the first pending item is marked and the processor asked to start. */
export async function startQueue(list: QueueItem[] = getQueueState().items): Promise<boolean> {
  const check = prepareStart(list);
  if (!check.ok) {
    showToast('danger', check.message);
    return false;
  }
  updateQueueState({ items: check.items });
  const processor = await loadQueueProcessor();
  if (!processor.tryStart({ startedItemIds: [check.startedId] })) {
    updateQueueState({
      items: getQueueState().items.map((item) => (item.id === check.startedId ? { ...item, status: 'pending' as const } : item)),
    });
    showToast('danger', 'Wait for the current stop to finish, then start again.');
    return false;
  }
  showToast('success', 'Queue processing started');
  navigateTo('processing');
  return true;
}

/** Regenerates thumbnails that are missing or whose file is gone; writes only the items that got one. */
function useThumbnailRepair(items: QueueItem[]) {
  const seen = useRef(new Map<string, string>());
  useEffect(() => {
    const changed = items.filter((item) => {
      if (!item.inputVideo) return false;
      const key = `${item.inputVideo}|${item.thumbnail ?? ''}`;
      if (seen.current.get(item.id) === key) return false;
      seen.current.set(item.id, key);
      return true;
    });
    if (changed.length === 0) return;
    void (async () => {
      const fresh = new Map<string, string>();
      for (const item of changed) {
        try {
          const present = item.thumbnail ? await fileSystem.exists(item.thumbnail) : false;
          if (present) continue;
          const path = await generateThumbnail(item.inputVideo);
          if (path) fresh.set(item.id, path);
        } catch (error) {
          console.error(`[Queue] Failed to generate thumbnail for item ${item.id}:`, error);
        }
      }
      if (fresh.size === 0) return;
      updateQueueState({
        items: getQueueState().items.map((item) => (fresh.has(item.id) ? { ...item, thumbnail: fresh.get(item.id)! } : item)),
      });
    })();
  }, [items]);
}

/** Estimates of the pending items, computed again only when an item's identity changes. */
function useEstimates(items: QueueItem[]): Map<string, QueueTimeEstimate> {
  const [estimates, setEstimates] = useState(new Map<string, QueueTimeEstimate>());
  const keys = items.filter((item) => item.status === 'pending').map(estimateKey).join('\n');
  useEffect(() => {
    let cancelled = false;
    const pending = getQueueState().items.filter((item) => item.status === 'pending');
    void Promise.all(pending.map(async (item) => [item.id, await estimateQueueItemTime(item)] as const)).then((results) => {
      if (cancelled) return;
      const next = new Map<string, QueueTimeEstimate>();
      for (const [id, estimate] of results) if (estimate) next.set(id, estimate);
      setEstimates(next);
    });
    return () => {
      cancelled = true;
    };
  }, [keys]);
  return estimates;
}

export function Queue() {
  const items = useQueueItemsState();
  const processing = items.some((item) => item.status === 'processing');
  const processingItem = items.find((item) => item.status === 'processing') ?? null;
  const currentRef = useRef<QueueItem | null>(processingItem);
  currentRef.current = processingItem;
  const stop = useStopActions(currentRef);
  const [confirmClear, setConfirmClear] = useState(false);
  useThumbnailRepair(items);
  const estimates = useEstimates(items);

  const pending = items.filter((item) => item.status === 'pending');
  const completed = items.filter((item) => item.status === 'completed').length;
  const failed = items.filter((item) => item.status === 'failed').length;
  const estimated = pending.map((item) => estimates.get(item.id)).filter((e): e is QueueTimeEstimate => Boolean(e));
  const etaSeconds = estimated.reduce((sum, e) => sum + e.seconds, 0);
  const allReliable = estimated.length === pending.length && estimated.every((e) => e.reliable);
  const pendingEta = estimated.length === 0 ? '--' : `${allReliable ? '' : '~'}${formatDuration(etaSeconds)}`;

  const onStartNow = useCallback((id: string) => void startQueue(moveToTop(getQueueState().items, id)), []);

  const onResume = useCallback((id: string) => {
    const item = getQueueState().items.find((candidate) => candidate.id === id);
    if (!item) return;
    const plan = planResume(item);
    appendTerminalLog(plan.logLine);
    const list = [plan.item, ...getQueueState().items.filter((candidate) => candidate.id !== id)];
    updateQueueState({ items: list, ...STOP_CLEARED, keepPartialFile: false });
    void reconcileTempArtifactsWithQueue(list).then(() => startQueue(getQueueState().items));
  }, []);

  const onPause = useCallback(async (id: string) => {
    const item = getQueueState().items.find((candidate) => candidate.id === id);
    if (!item) return;
    if (isCloudQueueItem(item)) {
      showToast('danger', 'Cloud jobs cannot be paused. Stop the cloud job instead.');
      return;
    }
    try {
      appendTerminalLog('[tavro] Pausing queue processing...');
      updateQueueState({ keepPartialFile: true });
      await (await loadQueueProcessor()).stop();
      const progress = getProgressState();
      const partialSource = isLikelyFilePath(progress.pipeOutPath) ? progress.pipeOutPath : isLikelyFilePath(progress.lastOutputPath) ? progress.lastOutputPath : null;
      let checkpoint = partialSource ? await moveCheckpointToAppTemp(partialSource, id) : null;
      if (!checkpoint) {
        const latest = await getLatestPartialOutputCandidate();
        if (latest) checkpoint = await moveCheckpointToAppTemp(latest, id);
      }
      const current = getQueueState().items.find((candidate) => candidate.id === id) ?? item;
      const source = current.resumeOriginalInputVideo || current.inputVideo;
      const stopped = buildStoppedQueueItemFromCheckpoint({
        item: current,
        currentFrame: progress.currentFrame,
        totalFrames: progress.totalFrames,
        progress: progress.progress,
        checkpointFps: current.fps,
        partialPath: checkpoint ?? current.resumePartialPath,
        progressLastOutputPath: isValidFinalOutputCandidate(progress.lastOutputPath, source) ? progress.lastOutputPath : undefined,
      });
      const list = getQueueState().items.map((candidate) => (candidate.id === id ? stopped : candidate));
      updateQueueState({ items: list });
      await reconcileTempArtifactsWithQueue(list);
      showToast('success', 'Queue paused');
    } catch (error) {
      console.error('[Queue] Pause failed:', error);
      showToast('danger', 'Failed to pause queue');
    }
  }, []);

  const onRemove = useCallback((id: string) => {
    const item = getQueueState().items.find((candidate) => candidate.id === id);
    const remaining = getQueueState().items.filter((candidate) => candidate.id !== id);
    void deleteThumbnailIfUnreferenced(item?.thumbnail, { queueItems: remaining });
    updateQueueState({ items: remaining });
    showToast('success', `Removed ${item?.type || 'item'} from queue`);
  }, []);

  const onDuplicate = useCallback((id: string) => {
    const item = getQueueState().items.find((candidate) => candidate.id === id);
    if (!item) return;
    updateQueueState({ items: [...getQueueState().items, duplicateItem(item)] });
    showToast('success', 'Item duplicated');
  }, []);

  const onMoveToTop = useCallback((id: string) => {
    updateQueueState({ items: moveToTop(getQueueState().items, id) });
    showToast('success', 'Moved to top of queue');
  }, []);

  const onStop = useCallback(() => stop.handleStop(), [stop]);
  const onView = useCallback(() => navigateTo('processing'), []);

  const clearAll = () => {
    const all = getQueueState().items;
    for (const item of all) if (item.thumbnail) void deleteThumbnailIfUnreferenced(item.thumbnail, { queueItems: [] });
    updateQueueState({ items: [] });
    setConfirmClear(false);
    showToast('success', `Cleared ${all.length} item${all.length === 1 ? '' : 's'} from queue`);
  };

  return (
    <Stack p="md" gap="md" data-testid="queue-page">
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
        items.map((item, index) => (
          <QueueItemCard
            key={item.id}
            item={item}
            index={index}
            isFirst={index === 0}
            estimate={estimates.get(item.id)}
            onStartNow={onStartNow}
            onResume={onResume}
            onPause={(id) => void onPause(id)}
            onStop={onStop}
            onRemove={onRemove}
            onDuplicate={onDuplicate}
            onMoveToTop={onMoveToTop}
            onView={onView}
          />
        ))
      )}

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
