/**
 * The queue's side panel beside the add-task page: the first items with
 * thumbnail, status and kind, a link to the queue page, and a collapsed strip
 * of status dots. It also regenerates the shown cards' thumbnails whose files
 * have gone.
 */

import { useEffect, useRef, useState } from 'react';
import { ActionIcon, Box, Button, Card, Divider, Group, Image, Progress, Stack, Text, Tooltip } from '@mantine/core';
import { IconBox, IconChevronLeft, IconChevronRight, IconFrame, IconKeyframes, IconWand } from '@tabler/icons-react';
import { toAssetUrl } from '../../../frontendCommandBridge';
import { navigateTo } from '../../../stores/navigationStore';
import { fileSystem } from '../../../bridge/fileSystem';
import { errorText } from './errorText';
import { getQueueState, queueState, updateQueueState } from './queueStore';
import type { QueueItem } from './types';
import { generateThumbnail } from '../../../bridge/processingCommands';
import { useStore } from '../../../utils/useStore';

export const COLLAPSED_STORAGE_KEY = 'mediaInfoCollapsed';
/** Cards shown before the rest are summed up as a count. */
const SHOWN_CARDS = 3;

const STATUS_COLORS: Record<string, string> = {
  processing: 'var(--mantine-color-violet-5)',
  completed: 'var(--mantine-color-green-6)',
  failed: 'var(--mantine-color-red-6)',
};
const KIND_ICONS: Record<string, typeof IconBox> = { interpolation: IconKeyframes, upscaling: IconFrame, restoration: IconWand };

const kindText = (type: string | undefined) => (type ? type.charAt(0).toUpperCase() + type.slice(1) : '');

function readCollapsed(): boolean {
  try {
    return window.localStorage.getItem(COLLAPSED_STORAGE_KEY) === 'true';
  } catch {
    return false;
  }
}

function StatusDot({ status }: { status: string }) {
  return <Box w={8} h={8} style={{ borderRadius: 4, flexShrink: 0, background: STATUS_COLORS[status] ?? 'var(--mantine-color-gray-5)' }} />;
}

function thumbnailSrc(path: string | undefined): string | null {
  if (!path) return null;
  try {
    return toAssetUrl(path);
  } catch (error) {
    console.error('[MediaInfo] Failed to convert thumbnail path:', error);
    return null;
  }
}

/** Regenerates the thumbnails of items whose stored thumbnail file is gone, one item after another. */
export async function repairThumbnails(items: readonly QueueItem[]): Promise<void> {
  for (const item of items) {
    if (!item.inputVideo || !item.thumbnail) continue;
    try {
      if (await fileSystem.exists(item.thumbnail)) continue;
      const path = await generateThumbnail(item.inputVideo);
      if (path) {
        updateQueueState({
          items: getQueueState().items.map((candidate) => (candidate.id === item.id ? { ...candidate, thumbnail: path } : candidate)),
        });
        console.log(`[MediaInfo] Regenerated thumbnail for item ${item.id}`);
      }
    } catch (error) {
      if (errorText(error).includes('forbidden path')) continue;
      console.warn(`[MediaInfo] Failed to check/regenerate thumbnail for item ${item.id}`, error);
    }
  }
}

export function MediaInfo({ tab }: { tab?: string }) {
  const items = useStore(queueState, (state) => state.items);
  const [collapsed, setCollapsed] = useState(readCollapsed);

  // Only the cards shown are checked, and only when their inputs or thumbnails change.
  const checkedCards = useRef('');
  useEffect(() => {
    const cards = items.slice(0, SHOWN_CARDS);
    const key = cards.map((item) => `${item.id}|${item.inputVideo}|${item.thumbnail ?? ''}`).join('\n');
    if (key === checkedCards.current) return;
    checkedCards.current = key;
    repairThumbnails(cards).catch((error: unknown) => console.error('[MediaInfo] Error regenerating thumbnails:', error));
  }, [items]);

  const toggle = () => {
    const next = !collapsed;
    setCollapsed(next);
    try {
      window.localStorage.setItem(COLLAPSED_STORAGE_KEY, String(next));
    } catch {
      // the panel still toggles
    }
  };

  if (tab !== undefined && tab !== 'addtask') return null;

  if (collapsed) {
    return (
      <Stack w={60} p="xs" align="center" gap="xs" style={{ borderLeft: '1px solid var(--mantine-color-default-border)', transition: 'width 0.3s' }} data-testid="queue-side-panel">
        <ActionIcon variant="subtle" aria-label="Expand queue panel" onClick={toggle}>
          <IconChevronLeft size={16} />
        </ActionIcon>
        <Divider w="100%" />
        {items.slice(0, 5).map((item) => (
          <Tooltip key={item.id} label={`${kindText(item.type)} - ${item.status}`}>
            <Box data-testid="queue-dot">
              <StatusDot status={item.status} />
            </Box>
          </Tooltip>
        ))}
      </Stack>
    );
  }

  return (
    <Stack
      w={320}
      p="sm"
      gap="sm"
      style={{ borderLeft: '1px solid var(--mantine-color-default-border)', overflowY: 'auto', transition: 'width 0.3s' }}
      data-testid="queue-side-panel"
    >
      <Group justify="space-between">
        <Text fw={600}>Queue</Text>
        <ActionIcon variant="subtle" aria-label="Collapse queue panel" onClick={toggle}>
          <IconChevronRight size={16} />
        </ActionIcon>
      </Group>
      <Group justify="space-between">
        <Text size="xs" tt="uppercase" style={{ letterSpacing: '0.08em' }}>
          Queue ({items.length})
        </Text>
        <Button size="xs" variant="subtle" onClick={() => navigateTo('queue')}>
          View All
        </Button>
      </Group>
      {items.length === 0 ? (
        <Card withBorder>
          <Text size="sm" c="dimmed">
            No items in queue
          </Text>
        </Card>
      ) : (
        items.slice(0, SHOWN_CARDS).map((item) => {
          const Icon = KIND_ICONS[item.type ?? ''] ?? IconBox;
          const src = thumbnailSrc(item.thumbnail);
          return (
            <Card key={item.id} withBorder padding="xs" data-testid="queue-side-card">
              <Group gap="xs" wrap="nowrap">
                {src && <Image src={src} w={48} h={48} fit="cover" radius="sm" alt="" />}
                <StatusDot status={item.status} />
                <Icon size={16} />
                <Text size="sm">{kindText(item.type)}</Text>
              </Group>
              {item.status === 'processing' && <Progress value={item.progress} size={3} mt={6} />}
            </Card>
          );
        })
      )}
      {items.length > SHOWN_CARDS && (
        <Text size="xs" c="dimmed">
          +{items.length - SHOWN_CARDS} more
        </Text>
      )}
    </Stack>
  );
}

export { MediaInfo as QueueSidePanel };
