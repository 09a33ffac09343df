import { Badge, Button, Card, Group, Stack, Text } from '@mantine/core';
import { IconDownload, IconStarFilled } from '@tabler/icons-react';
import type { HubListing } from '../hubPageTypes';

export const KIND_COLORS: Record<string, string> = { effect: 'grape', engine: 'blue', pipeline: 'teal', model: 'orange' };

interface HubListingCardProps {
  listing: HubListing;
  selected: boolean;
  installing: boolean;
  onSelect: (listing: HubListing) => void;
  onInstall: (listing: HubListing) => void;
}

/** One listing of the browse view; a click opens its store page, the button installs its latest version. */
export function HubListingCard({ listing, selected, installing, onSelect, onInstall }: HubListingCardProps) {
  const rating = Number(listing.ratingAverage ?? 0);
  return (
    <Card
      withBorder
      padding="md"
      radius="md"
      data-testid={`hub-card-${listing.slug || listing.id}`}
      data-selected={selected || undefined}
      onClick={() => onSelect(listing)}
      style={{
        cursor: 'pointer',
        borderColor: selected ? 'var(--mantine-primary-color-filled)' : undefined,
        boxShadow: selected ? '0 0 0 1px var(--mantine-primary-color-filled)' : undefined,
        display: 'flex',
        flexDirection: 'column',
      }}
    >
      <Stack gap={6} style={{ flex: 1 }}>
        <Group justify="space-between" align="flex-start" wrap="nowrap" gap="xs">
          <Text fw={600} lineClamp={2}>
            {listing.title}
          </Text>
          <Badge variant="light" color={KIND_COLORS[listing.kind] ?? 'gray'} style={{ flexShrink: 0 }}>
            {listing.kind}
          </Badge>
        </Group>
        <Text size="sm" c="dimmed" lineClamp={3} style={{ flex: 1 }}>
          {listing.summary}
        </Text>
        <Group gap="md">
          <Text size="xs" c="dimmed">
            v{listing.latestVersion}
          </Text>
          <Text size="xs" c="dimmed">
            {Number(listing.installCount ?? 0)} installs
          </Text>
          <Group gap={3}>
            <IconStarFilled size={11} color="var(--mantine-color-yellow-6)" />
            <Text size="xs" c="dimmed">
              {rating.toFixed(1)} rating
            </Text>
          </Group>
        </Group>
      </Stack>
      <Button
        mt="sm"
        size="xs"
        variant="light"
        leftSection={<IconDownload size={14} />}
        loading={false}
        disabled={installing}
        onClick={(event) => {
          event.stopPropagation();
          onInstall(listing);
        }}
      >
        {installing ? 'Installing...' : 'Install'}
      </Button>
    </Card>
  );
}
