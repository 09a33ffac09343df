/**
 * The hub page's browse view: title and actions, the search and kind filter, the listings (or
 * why there are none), the page's notice and error, and what is on this machine.
 */

import { Button, Card, Group, Loader, SimpleGrid, Stack, Text, TextInput, Title } from '@mantine/core';
import { IconRefresh, IconSearch, IconUpload } from '@tabler/icons-react';
import { memo } from 'react';
import { usePageIdle } from '../../../hooks/usePageIdle';
import { IdleSegmentedControl } from '../../../shared/IdleSegmentedControl';
import { InstalledPluginsPanel } from '../../plugins/InstalledPluginsPanel';
import type { KindFilter } from '../hooks/useHubListings';
import type { HubListing, HubPreset } from '../hubPageTypes';
import { HubListingCard } from './HubListingCard';
import { ErrorBar, NoticeBar } from './HubMessageBars';
import { LocalPresetsPanel } from './LocalPresetsPanel';

const KIND_FILTERS: Array<{ value: KindFilter; label: string }> = [
  { value: 'all', label: 'All' },
  { value: 'effect', label: 'Effects' },
  { value: 'engine', label: 'Engines' },
  { value: 'pipeline', label: 'Pipelines' },
  { value: 'model', label: 'Models' },
];

export interface HubBrowseViewProps {
  /** The listings that match the search. */
  shown: readonly HubListing[];
  loading: boolean;
  unreachable: boolean;
  query: string;
  onQuery(query: string): void;
  kindFilter: KindFilter;
  onKindFilter(kind: KindFilter): void;
  selectedId: string | null;
  installingId: string | null;
  notice: string | null;
  error: string | null;
  localPresets: HubPreset[];
  /** The local preset shown open, kept while the page shows other views. */
  openPresetId: string | null;
  onOpenPreset(id: string | null): void;
  onRefresh(): void;
  onPublish(): void;
  onOpenListing(listing: HubListing): void;
  onInstall(listing: HubListing): void;
}

export function HubBrowseView(props: HubBrowseViewProps) {
  const { shown, loading, unreachable, query, kindFilter, selectedId, installingId, notice, error, localPresets } = props;
  // The kind switch becomes the kit's control once the first listings are drawn: the page's wait
  // for them has idle moments.
  const idleAfterListings = usePageIdle(!loading);
  return (
    <Stack gap="lg">
      <Group justify="space-between" align="flex-end">
        <Stack gap={4}>
          <Title order={2} className="tavro-page-title">
            Tavro Hub
          </Title>
          <Text c="dimmed">Community effects, engines, pipelines and models.</Text>
        </Stack>
        <Group gap="sm">
          <Button variant="default" leftSection={<IconRefresh size={16} />} onClick={props.onRefresh}>
            Refresh
          </Button>
          <Button leftSection={<IconUpload size={16} />} onClick={props.onPublish}>
            Publish
          </Button>
        </Group>
      </Group>
      <Group gap="md" align="center" wrap="wrap">
        <TextInput
          style={{ flex: 1, minWidth: 260 }}
          leftSection={<IconSearch size={16} />}
          placeholder="Search effects, engines, models, and pipelines..."
          value={query}
          onChange={(event) => props.onQuery(event.currentTarget.value)}
          aria-label="Search the hub"
        />
        <IdleSegmentedControl idle={idleAfterListings} value={kindFilter} onChange={props.onKindFilter} data={KIND_FILTERS} aria-label="Kind" />
      </Group>
      {loading ? (
        <Group justify="center" py="xl" data-testid="hub-loading">
          <Loader />
        </Group>
      ) : shown.length === 0 ? (
        <Text c="dimmed" ta="center" py="xl" data-testid="hub-empty">
          {unreachable ? 'Could not reach the Tavro Hub. Check the internet connection, then Refresh.' : 'No listings match your current filters.'}
        </Text>
      ) : (
        <SimpleGrid cols={{ base: 1, sm: 2, lg: 3 }} spacing="md" data-testid="hub-listings">
          {shown.map((listing) => (
            <HubListingCard
              key={listing.id}
              listing={listing}
              selected={listing.id === selectedId}
              installing={installingId === listing.id}
              onSelect={props.onOpenListing}
              onInstall={props.onInstall}
            />
          ))}
        </SimpleGrid>
      )}
      {unreachable && shown.length > 0 && (
        <Text size="sm" c="dimmed" data-testid="hub-offline">
          Could not reach the Tavro Hub: these are the listings saved on your last visit.
        </Text>
      )}
      <NoticeBar notice={notice} />
      <ErrorBar error={error} />
      <OnThisMachine presets={localPresets} openId={props.openPresetId} onOpen={props.onOpenPreset} />
    </Stack>
  );
}

/** The installed plug-ins and the saved presets; drawn again only when they change, not when the listings arrive. */
const OnThisMachine = memo(function OnThisMachine({ presets, openId, onOpen }: { presets: HubPreset[]; openId: string | null; onOpen(id: string | null): void }) {
  return (
    <>
      <Title order={3} mt="md">
        On this machine
      </Title>
      <SimpleGrid cols={{ base: 1, lg: 2 }} spacing="md" style={{ alignItems: 'start' }}>
        <Card withBorder radius="md" padding="lg">
          <InstalledPluginsPanel />
        </Card>
        <LocalPresetsPanel presets={presets} openId={openId} onOpen={onOpen} />
      </SimpleGrid>
    </>
  );
});
