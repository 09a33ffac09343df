import { Button } from '@mantine/core';
import { IconDownload, IconStarFilled } from '@tabler/icons-react';
import type { CSSProperties } from 'react';
import { PlainBadge, PlainCard, PlainGroup, PlainStack, PlainText } from '../../../shared/plainKit';
import type { HubListing } from '../hubPageTypes';

export const KIND_COLORS: Record<string, string> = { effect: 'grape', engine: 'blue', pipeline: 'teal', model: 'orange' };

interface HubListingCardProps {
  listing: HubListing;
  selected: boolean;
  installing: boolean;
  onSelect: (listing: HubListing) => void;
  onInstall: (listing: HubListing) => void;
}

// The kit's card, stack, group, badge and text drawn as plain elements with the kit's classes and variables
// (shared/plainKit): the cards are drawn as the listings arrive, and a card then costs a few
// elements, not a dozen components.
const DIMMED = { color: 'var(--mantine-color-dimmed)' } as CSSProperties;

function Detail({ children }: { children: string }) {
  return (
    <PlainText size="xs" style={DIMMED}>
      {children}
    </PlainText>
  );
}

/** One listing of the browse view; a click opens its store page, the button installs its latest version. */
export function HubListingCard({ listing, selected, installing, onSelect, onInstall }: HubListingCardProps) {
  const rating = Number(listing.ratingAverage ?? 0);
  return (
    <PlainCard
      radius="md"
      padding="md"
      style={{
        cursor: 'pointer',
        borderColor: selected ? 'var(--mantine-primary-color-filled)' : undefined,
        boxShadow: selected ? '0 0 0 1px var(--mantine-primary-color-filled)' : undefined,
        display: 'flex',
        flexDirection: 'column',
      }}
      data-testid={`hub-card-${listing.slug || listing.id}`}
      data-selected={selected || undefined}
      onClick={() => onSelect(listing)}
    >
      <PlainStack gap={6} style={{ flex: 1 }}>
        <PlainGroup gap="xs" align="flex-start" justify="space-between" wrap="nowrap">
          <PlainText lineClamp={2} style={{ fontWeight: 600 }}>
            {listing.title}
          </PlainText>
          <PlainBadge variant="light" color={KIND_COLORS[listing.kind] ?? 'gray'} style={{ flexShrink: 0 }}>
            {listing.kind}
          </PlainBadge>
        </PlainGroup>
        <PlainText size="sm" lineClamp={3} style={{ flex: 1, ...DIMMED }}>
          {listing.summary}
        </PlainText>
        <PlainGroup gap="md">
          <Detail>{`v${listing.latestVersion}`}</Detail>
          <Detail>{`${Number(listing.installCount ?? 0)} installs`}</Detail>
          <PlainGroup gap={3}>
            <IconStarFilled size={11} color="var(--mantine-color-yellow-6)" />
            <Detail>{`${rating.toFixed(1)} rating`}</Detail>
          </PlainGroup>
        </PlainGroup>
      </PlainStack>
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
    </PlainCard>
  );
}
