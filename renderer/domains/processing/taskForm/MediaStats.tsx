import { Group, Loader, SimpleGrid, Stack, Text } from '@mantine/core';
import { frameRateSummary, resolutionSummary, tracksSummary, type MediaInfo } from './mediaStats';

export interface MediaStatsProps {
  mediaInfo: MediaInfo | null;
  loading: boolean;
  /** None in pipeline mode. */
  operation?: string;
  interpolationMultiplier?: number;
  upscaleScale?: string;
}

/** The input's resolution, frame rate, duration, codec, container and tracks, with the predicted output for the operation. */
export function MediaStats({ mediaInfo, loading, operation, interpolationMultiplier, upscaleScale }: MediaStatsProps) {
  if (loading) {
    return (
      <Group gap="xs" data-testid="media-stats">
        <Loader size="xs" />
        <Text size="sm" c="dimmed">
          Analyzing video...
        </Text>
      </Group>
    );
  }
  if (!mediaInfo) return null;
  const values: [string, string | undefined][] = [
    ['Resolution', resolutionSummary(mediaInfo, operation === 'upscaling' ? upscaleScale : undefined)],
    ['Frame Rate', frameRateSummary(mediaInfo, operation === 'interpolation' ? interpolationMultiplier : undefined)],
    ['Duration', mediaInfo.duration],
    ['Video Codec', mediaInfo.codec],
    ['Container', mediaInfo.container],
    ['Audio Tracks', tracksSummary(mediaInfo.tracks, 'audio')],
    ['Subtitle Tracks', tracksSummary(mediaInfo.tracks, 'subtitle')],
  ];
  return (
    <SimpleGrid cols={{ base: 2, md: 3 }} spacing="xs" data-testid="media-stats">
      {values
        .filter((entry): entry is [string, string] => Boolean(entry[1]))
        .map(([label, value]) => (
          <Stack key={label} gap={0}>
            <Text size="xs" c="dimmed">
              {label}
            </Text>
            <Text size="sm" fw={500}>
              {value}
            </Text>
          </Stack>
        ))}
    </SimpleGrid>
  );
}
