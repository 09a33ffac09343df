import { Badge, Button, Card, Group, Paper, Stack, Text } from '@mantine/core';
import { IconDownload, IconStarFilled } from '@tabler/icons-react';
import type { CSSProperties } from 'react';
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
const STACK = `${Stack.classes.root} mantine-Stack-root`;
const GROUP = `${Group.classes.root} mantine-Group-root`;
const TEXT = `mantine-focus-auto ${Text.classes.root} mantine-Text-root`;
const group = (gap: string, align: string, justify: string, wrap: string, style: CSSProperties = {}) =>
  ({ '--group-gap': gap, '--group-align': align, '--group-justify': justify, '--group-wrap': wrap, ...style }) as CSSProperties;
const SMALL_DIMMED = { '--text-fz': 'var(--mantine-font-size-xs)', '--text-lh': 'var(--mantine-line-height-xs)', color: 'var(--mantine-color-dimmed)' } as CSSProperties;

function Detail({ children }: { children: string }) {
  return (
    <p style={SMALL_DIMMED} className={TEXT} data-size="xs">
      {children}
    </p>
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
      <div style={{ '--stack-gap': 'calc(0.375rem * var(--mantine-scale))', '--stack-align': 'stretch', '--stack-justify': 'flex-start', flex: 1 } as CSSProperties} className={STACK}>
        <div style={group('var(--mantine-spacing-xs)', 'flex-start', 'space-between', 'nowrap')} className={GROUP}>
          <p style={{ '--text-line-clamp': 2, fontWeight: 600 } as CSSProperties} className={TEXT} data-line-clamp="true">
            {listing.title}
          </p>
          <Badge variant="light" color={KIND_COLORS[listing.kind] ?? 'gray'} style={{ flexShrink: 0 }}>
            {listing.kind}
          </Badge>
        </div>
        <p
          style={{ '--text-fz': 'var(--mantine-font-size-sm)', '--text-lh': 'var(--mantine-line-height-sm)', '--text-line-clamp': 3, flex: 1, color: 'var(--mantine-color-dimmed)' } as CSSProperties}
          className={TEXT}
          data-size="sm"
          data-line-clamp="true"
        >
          {listing.summary}
        </p>
        <div style={group('var(--mantine-spacing-md)', 'center', 'flex-start', 'wrap')} className={GROUP}>
          <Detail>{`v${listing.latestVersion}`}</Detail>
          <Detail>{`${Number(listing.installCount ?? 0)} installs`}</Detail>
          <div style={group('calc(0.1875rem * var(--mantine-scale))', 'center', 'flex-start', 'wrap')} className={GROUP}>
            <IconStarFilled size={11} color="var(--mantine-color-yellow-6)" />
            <Detail>{`${rating.toFixed(1)} rating`}</Detail>
          </div>
        </div>
      </div>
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
