/** One track's header: type icon, name, visibility or volume toggle and lock toggle. */

import { ActionIcon, Group, Text, Tooltip } from '@mantine/core';
import { IconEye, IconEyeOff, IconLock, IconLockOpen, IconMovie, IconSparkles, IconVolume, IconVolumeOff } from '@tabler/icons-react';
import { memo } from 'react';
import type { Track } from '../engine/types';
import { sameValueProps } from './memoProps';

export interface TrackHeaderProps {
  track: Pick<Track, 'id' | 'type' | 'name' | 'muted' | 'locked' | 'height'>;
  highlighted?: boolean;
  onToggleMuted(): void;
  onToggleLocked(): void;
}

function TrackHeaderView({ track, highlighted, onToggleMuted, onToggleLocked }: TrackHeaderProps) {
  const TypeIcon = track.type === 'audio' ? IconVolume : track.type === 'effects' ? IconSparkles : IconMovie;
  const visibilityLabel = track.type === 'audio' ? (track.muted ? 'Unmute audio track' : 'Mute audio track') : track.muted ? 'Show track' : 'Hide track';
  const VisibilityIcon = track.type === 'audio' ? (track.muted ? IconVolumeOff : IconVolume) : track.muted ? IconEyeOff : IconEye;
  return (
    <Group
      data-testid={`track-header-${track.name}`}
      gap={4}
      px={6}
      wrap="nowrap"
      style={{
        height: track.height,
        opacity: track.muted ? 0.5 : 1,
        borderBottom: '1px solid var(--mantine-color-default-border)',
        background: highlighted ? 'var(--mantine-primary-color-light)' : undefined,
      }}
    >
      <TypeIcon size={14} />
      <Text size="xs" fw={600} style={{ flex: 1 }} truncate>
        {track.name}
      </Text>
      <Tooltip label={visibilityLabel}>
        <ActionIcon size="sm" variant="subtle" aria-label={visibilityLabel} onClick={onToggleMuted}>
          <VisibilityIcon size={14} />
        </ActionIcon>
      </Tooltip>
      <Tooltip label={track.locked ? 'Unlock' : 'Lock'}>
        <ActionIcon size="sm" variant="subtle" aria-label={track.locked ? 'Unlock' : 'Lock'} onClick={onToggleLocked}>
          {track.locked ? <IconLock size={14} /> : <IconLockOpen size={14} />}
        </ActionIcon>
      </Tooltip>
    </Group>
  );
}

export const TrackHeader = memo(TrackHeaderView, sameValueProps);
