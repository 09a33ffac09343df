/** The media bin: imported files, dragged onto the timeline from here. */

import { Box, Button, Group, ScrollArea, Stack, Text } from '@mantine/core';
import { IconUpload } from '@tabler/icons-react';
import { memo, useState, type DragEvent } from 'react';
import { sameValueProps } from './memoProps';
import { isDesktopShell, selectVideoFile } from '../../../frontendCommandBridge';
import { thumbnailUrl } from '../canvas/ThumbnailCache';
import type { MediaAsset } from '../engine/types';
import { ASSET_DRAG_TYPE } from './dropTarget';
import { importMediaFile, pathsFromUriList } from './mediaImport';
import { formatMinutesSeconds } from './timeFormat';

export interface MediaBinProps {
  assets: readonly MediaAsset[];
  onAdd(asset: MediaAsset): void;
  onRemove(assetId: string): void;
}

function Thumb({ path }: { path?: string }) {
  const [failed, setFailed] = useState(false);
  if (!path || failed) {
    return (
      <Box w={48} h={28} style={{ display: 'grid', placeItems: 'center', background: 'var(--mantine-color-default-hover)', flexShrink: 0 }}>
        <Text size="9px">N/A</Text>
      </Box>
    );
  }
  return <img src={thumbnailUrl(path)} alt="" width={48} height={28} style={{ objectFit: 'cover', flexShrink: 0 }} onError={() => setFailed(true)} />;
}

function MediaBinView({ assets, onAdd, onRemove }: MediaBinProps) {
  const [dragging, setDragging] = useState(false);

  const importPath = async (path: string, failure = '[MediaBin] Import failed:') => {
    try {
      onAdd(await importMediaFile(path));
    } catch (error) {
      console.error(failure, error);
    }
  };

  const pick = async () => {
    if (!isDesktopShell) return;
    try {
      const path = await selectVideoFile();
      if (path) await importPath(path);
    } catch (error) {
      console.error('[MediaBin] Import failed:', error);
    }
  };

  const onDrop = async (event: DragEvent) => {
    event.preventDefault();
    setDragging(false);
    const paths = [
      ...[...event.dataTransfer.files].map((file) => (file as File & { path?: string }).path ?? '').filter(Boolean),
      ...pathsFromUriList(event.dataTransfer.getData('text/uri-list')),
    ];
    for (const path of [...new Set(paths)]) await importPath(path, '[MediaBin] Drop import failed:');
  };

  return (
    <Stack
      gap={6}
      p="xs"
      data-testid="media-bin"
      onDragOver={(event) => {
        if (!event.dataTransfer.types.includes('Files')) return;
        event.preventDefault();
        setDragging(true);
      }}
      onDragLeave={() => setDragging(false)}
      onDrop={(event) => void onDrop(event)}
      style={{ outline: dragging ? '2px dashed var(--mantine-primary-color-filled)' : undefined }}
    >
      <Group justify="space-between">
        <Text fw={600} size="sm">
          Media
        </Text>
        <Button size="compact-xs" variant="subtle" leftSection={<IconUpload size={12} />} onClick={() => void pick()} aria-label="Import media">
          Import media
        </Button>
      </Group>
      {assets.length === 0 ? (
        <Stack align="center" gap={4} py="sm">
          <Text size="xs" c="dimmed">
            No media imported
          </Text>
          <Button size="compact-xs" onClick={() => void pick()}>
            Import
          </Button>
        </Stack>
      ) : (
        <ScrollArea.Autosize mah={300}>
          <Stack gap={4}>
            {assets.map((asset) => (
              <Group
                key={asset.id}
                gap={6}
                wrap="nowrap"
                draggable
                data-testid="media-bin-row"
                data-asset-id={asset.id}
                onDragStart={(event) => {
                  event.dataTransfer.setData(ASSET_DRAG_TYPE, asset.id);
                  event.dataTransfer.setData('text/plain', asset.id);
                  event.dataTransfer.effectAllowed = 'copy';
                }}
                style={{ cursor: 'grab' }}
              >
                <Thumb path={asset.thumbnailPath} />
                <Box style={{ flex: 1, minWidth: 0 }}>
                  <Text size="xs" truncate>
                    {asset.label}
                  </Text>
                  <Text size="10px" c="dimmed">
                    {formatMinutesSeconds(asset.duration)}
                    {asset.resolution ? ` • ${asset.resolution.width}x${asset.resolution.height}` : ''}
                  </Text>
                </Box>
                <Button size="compact-xs" variant="subtle" color="red" onClick={() => onRemove(asset.id)}>
                  Remove
                </Button>
              </Group>
            ))}
          </Stack>
        </ScrollArea.Autosize>
      )}
    </Stack>
  );
}

export const MediaBin = memo(MediaBinView, sameValueProps);
