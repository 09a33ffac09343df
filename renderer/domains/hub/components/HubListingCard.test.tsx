// @vitest-environment jsdom
import { Badge, Button, Card, Group, MantineProvider, Stack, Text } from '@mantine/core';
import { IconDownload, IconStarFilled } from '@tabler/icons-react';
import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { kitStaticMarkup } from '../../../test/kitMarkup';
import type { HubListing } from '../hubPageTypes';
import { HubListingCard, KIND_COLORS } from './HubListingCard';

const LISTING: HubListing = {
  id: 'l1', slug: 'soft-glow', kind: 'effect', title: 'Soft Glow', summary: 'Glows softly', tags: [], status: 'published',
  latestVersion: '1.2.0', installCount: 12, ratingAverage: 4.25, metadata: {},
};

/** The card as the kit's components draw it: what the card's own elements must come to. */
function KitCard({ listing, selected, installing }: { listing: HubListing; selected: boolean; installing: boolean }) {
  return (
    <Card withBorder padding="md" radius="md" data-testid={`hub-card-${listing.slug || listing.id}`} data-selected={selected || undefined}
      style={{ cursor: 'pointer', borderColor: selected ? 'var(--mantine-primary-color-filled)' : undefined, boxShadow: selected ? '0 0 0 1px var(--mantine-primary-color-filled)' : undefined, display: 'flex', flexDirection: 'column' }}>
      <Stack gap={6} style={{ flex: 1 }}>
        <Group justify="space-between" align="flex-start" wrap="nowrap" gap="xs">
          <Text fw={600} lineClamp={2}>{listing.title}</Text>
          <Badge variant="light" color={KIND_COLORS[listing.kind] ?? 'gray'} style={{ flexShrink: 0 }}>{listing.kind}</Badge>
        </Group>
        <Text size="sm" c="dimmed" lineClamp={3} style={{ flex: 1 }}>{listing.summary}</Text>
        <Group gap="md">
          <Text size="xs" c="dimmed">{`v${listing.latestVersion}`}</Text>
          <Text size="xs" c="dimmed">{`${Number(listing.installCount ?? 0)} installs`}</Text>
          <Group gap={3}>
            <IconStarFilled size={11} color="var(--mantine-color-yellow-6)" />
            <Text size="xs" c="dimmed">{`${Number(listing.ratingAverage ?? 0).toFixed(1)} rating`}</Text>
          </Group>
        </Group>
      </Stack>
      <Button mt="sm" size="xs" variant="light" leftSection={<IconDownload size={14} />} loading={false} disabled={installing}>
        {installing ? 'Installing...' : 'Install'}
      </Button>
    </Card>
  );
}


describe('hub listing card', () => {
  it.each([
    ['a listing', LISTING, false, false],
    ['the selected listing', LISTING, true, false],
    ['a listing being installed, of an unknown kind, without installs', { ...LISTING, kind: 'other' as HubListing['kind'], installCount: 0, ratingAverage: 0 }, false, true],
  ])("draws %s as the kit's card does", (_name, listing, selected, installing) => {
    const card = <HubListingCard listing={listing} selected={selected} installing={installing} onSelect={() => undefined} onInstall={() => undefined} />;
    expect(kitStaticMarkup(card)).toBe(kitStaticMarkup(<KitCard listing={listing} selected={selected} installing={installing} />));
  });

  it('opens the listing on a click, and installs it from its button without opening it', () => {
    const onSelect = vi.fn();
    const onInstall = vi.fn();
    render(
      <MantineProvider>
        <HubListingCard listing={LISTING} selected={false} installing={false} onSelect={onSelect} onInstall={onInstall} />
      </MantineProvider>,
    );
    fireEvent.click(screen.getByRole('button', { name: 'Install' }));
    expect([onSelect.mock.calls.length, onInstall.mock.calls]).toEqual([0, [[LISTING]]]);
    fireEvent.click(screen.getByText('Soft Glow'));
    expect(onSelect).toHaveBeenCalledWith(LISTING);
  });
});
