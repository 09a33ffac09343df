import { Badge, Button, Card, Group, Paper } from '@mantine/core';
import { IconDownload, IconStarFilled } from '@tabler/icons-react';
import type { CSSProperties } from 'react';
import { kitRem, PlainStack, PlainText } from '../../../shared/plainKit';
import type { HubListing } from '../hubPageTypes';

export const KIND_COLORS: Record<string, string> = { effect: 'grape', engine: 'blue', pipeline: 'teal', model: 'orange' };

interface HubListingCardProps {
  listing: HubListing;
  selected: boolean;
  installing: boolean;
  onSelect: (listing: HubListing) => void;
  onInstall: (listing: HubListing) => void;
}

// The kit's card, stack, group and text drawn as their own elements, classes and variables: the
// cards are drawn as the listings arrive, and a card then costs a few elements, not a dozen components.
const CARD = `${Card.classes.root} mantine-Card-root ${Paper.classes.root} mantine-Paper-root`;
const GROUP = `${Group.classes.root} mantine-Group-root`;
const group = (gap: string, align: string, justify: string, wrap: string, style: CSSProperties = {}) =>
  ({ '--group-gap': gap, '--group-align': align, '--group-justify': justify, '--group-wrap': wrap, ...style }) as CSSProperties;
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
    <div
      style={{
        '--paper-radius': 'var(--mantine-radius-md)',
        '--card-padding': 'var(--mantine-spacing-md)',
        cursor: 'pointer',
        borderColor: selected ? 'var(--mantine-primary-color-filled)' : undefined,
        boxShadow: selected ? '0 0 0 1px var(--mantine-primary-color-filled)' : undefined,
        display: 'flex',
        flexDirection: 'column',
      } as CSSProperties}
      className={CARD}
      data-with-border="true"
      data-testid={`hub-card-${listing.slug || listing.id}`}
      data-selected={selected || undefined}
      onClick={() => onSelect(listing)}
    >
      <PlainStack gap={6} style={{ flex: 1 }}>
        <div style={group('var(--mantine-spacing-xs)', 'flex-start', 'space-between', 'nowrap')} className={GROUP}>
          <PlainText lineClamp={2} style={{ fontWeight: 600 }}>
            {listing.title}
          </PlainText>
          <Badge variant="light" color={KIND_COLORS[listing.kind] ?? 'gray'} style={{ flexShrink: 0 }}>
            {listing.kind}
          </Badge>
        </div>
        <PlainText size="sm" lineClamp={3} style={{ flex: 1, ...DIMMED }}>
          {listing.summary}
        </PlainText>
        <div style={group('var(--mantine-spacing-md)', 'center', 'flex-start', 'wrap')} className={GROUP}>
          <Detail>{`v${listing.latestVersion}`}</Detail>
          <Detail>{`${Number(listing.installCount ?? 0)} installs`}</Detail>
          <div style={group(kitRem(3), 'center', 'flex-start', 'wrap')} className={GROUP}>
            <IconStarFilled size={11} color="var(--mantine-color-yellow-6)" />
            <Detail>{`${rating.toFixed(1)} rating`}</Detail>
          </div>
        </div>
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
    </div>
  );
}
