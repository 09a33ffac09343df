/**
 * The hub page: browse the catalog's published listings, open a listing's
 * store page and install it, or publish a local plug-in or preset.
 */

import { Alert, Box, Button, Card, Group, Loader, SegmentedControl, SimpleGrid, Stack, Text, TextInput, Title } from '@mantine/core';
import { IconAlertCircle, IconCircleCheck, IconRefresh, IconSearch, IconUpload } from '@tabler/icons-react';
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { InstalledPluginsPanel } from '../../plugins/InstalledPluginsPanel';
import { pipelinePresetManager } from '../pipelinePresetManager';
import type { HubGitHubRepoData, HubHuggingFaceModelData } from '../hubTypes';
import { pluginManager } from '../../plugins/pluginManager';
import { useStore } from '../../../utils/useStore';
import { HubInstallConsent } from './HubInstallConsent';
import { installListing, type InstallConsentRequest } from '../hubInstall';
import { HubListingCard } from './HubListingCard';
import { HubListingStorePage } from './HubListingStorePage';
import { hubPageServices, type HubPageServices } from '../hubPageServices';
import type { HubListing, HubListingKind, HubVersion } from '../hubPageTypes';
import { publishListing, type PublishForm } from '../hubPublish';
import { HubPublishView, PublishFilesConsent } from './HubPublishView';
import { LocalPresetsPanel } from './LocalPresetsPanel';
import { filterListings } from '../storePageContent';

type KindFilter = HubListingKind | 'all';
type View = 'browse' | 'listing' | 'publish';

const LIST_LIMIT = 200;
const KIND_FILTERS: Array<{ value: KindFilter; label: string }> = [
  { value: 'all', label: 'All' },
  { value: 'effect', label: 'Effects' },
  { value: 'engine', label: 'Engines' },
  { value: 'pipeline', label: 'Pipelines' },
  { value: 'model', label: 'Models' },
];
const EMPTY_FORM: PublishForm = { kind: 'effect', pluginId: '', presetId: '', slug: '', title: '', longDescription: '', sourceRepoUrl: '' };

/** A failure as the error bar shows it: an Error's message, or the back end's text unchanged. */
export const failureText = (error: unknown): string =>
  typeof error === 'string' ? error : error instanceof Error ? error.message : String(error);

function ErrorBar({ error }: { error: string | null }) {
  if (!error) return null;
  return (
    <Alert color="red" variant="light" icon={<IconAlertCircle size={16} />} data-testid="hub-error">
      {error}
    </Alert>
  );
}

function NoticeBar({ notice }: { notice: string | null }) {
  if (!notice) return null;
  return (
    <Alert color="teal" variant="light" icon={<IconCircleCheck size={16} />} data-testid="hub-notice">
      {notice}
    </Alert>
  );
}

interface Pending<T, A> {
  request: T;
  resolve: (answer: A) => void;
}

/** The selected listing with its versions (the latest chosen to install) and its repositories' details. */
function useSelectedListing(catalog: HubPageServices['catalog'], selectedId: string | null, listings: readonly HubListing[], setError: (text: string) => void) {
  const [selectedListing, setSelectedListing] = useState<HubListing | null>(null);
  const [versions, setVersions] = useState<HubVersion[]>([]);
  const [installVersion, setInstallVersion] = useState('');
  const [githubData, setGithubData] = useState<HubGitHubRepoData | null>(null);
  const [huggingFaceData, setHuggingFaceData] = useState<HubHuggingFaceModelData | null>(null);

  // The selected listing's versions and repository details.
  useEffect(() => {
    if (selectedId === null) {
      setSelectedListing(null);
      setVersions([]);
      setInstallVersion('');
      setGithubData(null);
      setHuggingFaceData(null);
      return;
    }
    let current = true;
    void (async () => {
      try {
        const answer = await catalog.getListingById(selectedId);
        const found = answer?.listing ?? listings.find((entry) => entry.id === selectedId) ?? null;
        const answerVersions = answer?.versions ?? [];
        if (!current) return;
        setSelectedListing(found);
        setVersions(answerVersions);
        const latest = found ? answerVersions.find((entry) => entry.version === found.latestVersion) : undefined;
        setInstallVersion(latest?.version ?? answerVersions[0]?.version ?? '');
        if (!found) {
          setGithubData(null);
          setHuggingFaceData(null);
          return;
        }
        const github = await catalog.getGithubListingData(found);
        if (current) setGithubData(github);
        const huggingFace = await catalog.getHuggingFaceListingData(found);
        if (current) setHuggingFaceData(huggingFace);
      } catch (failure) {
        if (current) setError(failureText(failure));
      }
    })();
    return () => {
      current = false;
    };
  }, [catalog, selectedId, listings, setError]);

  return { selectedListing, versions, installVersion, setInstallVersion, githubData, huggingFaceData };
}

/** The install consent question: one at a time, a newer install's question declining the one still open. */
function useInstallConsent() {
  const [consent, setConsent] = useState<Pending<InstallConsentRequest, boolean> | null>(null);
  const pendingConsent = useRef<Pending<InstallConsentRequest, boolean> | null>(null);
  const confirmInstall = useCallback(
    (request: InstallConsentRequest) =>
      new Promise<boolean>((resolve) => {
        pendingConsent.current?.resolve(false);
        pendingConsent.current = { request, resolve };
        setConsent(pendingConsent.current);
      }),
    [],
  );
  const answerConsent = (agreed: boolean) => {
    pendingConsent.current?.resolve(agreed);
    pendingConsent.current = null;
    setConsent(null);
  };

  return { consent, confirmInstall, answerConsent };
}

export function Hub({ services = hubPageServices }: { services?: HubPageServices }) {
  const { catalog } = services;
  const [listings, setListings] = useState<HubListing[]>([]);
  const [loading, setLoading] = useState(true);
  const [query, setQuery] = useState('');
  const [kindFilter, setKindFilter] = useState<KindFilter>('all');
  const [installingId, setInstallingId] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [unreachable, setUnreachable] = useState(false);
  const [notice, setNotice] = useState<string | null>(null);
  // Local plug-ins and presets, for publishing and for the panels of the browse view. The presets
  // live in web storage; the store counts the writes, so a new count means a fresh read.
  const localPlugins = useStore(pluginManager.state, (state) => state.plugins);
  const presetWrites = useStore(pipelinePresetManager.writes, (state) => state.revision);
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const localPresets = useMemo(() => pipelinePresetManager.getAll(), [presetWrites]);
  const [view, setView] = useState<View>('browse');
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [form, setForm] = useState<PublishForm>(EMPTY_FORM);
  const [publishing, setPublishing] = useState(false);
  const [openPresetId, setOpenPresetId] = useState<string | null>(null);
  const [filesConsent, setFilesConsent] = useState<Pending<{ name: string; paths: string[] }, boolean> | null>(null);

  const selectedIdRef = useRef(selectedId);
  selectedIdRef.current = selectedId;
  const queryRef = useRef(query);
  queryRef.current = query;

  const refreshListings = useCallback(async () => {
    setLoading(true);
    setError(null);
    try {
      await catalog.syncDynamicModelCatalog();
      const answer = await catalog.listListings({ status: 'published', kind: kindFilter, query: queryRef.current, limit: LIST_LIMIT });
      setListings(answer);
      setUnreachable(catalog.lastListingsReached?.() === false);
      if (selectedIdRef.current === null && answer.length > 0) setSelectedId(answer[0].id);
    } catch (failure) {
      setError(failureText(failure));
    } finally {
      setLoading(false);
    }
  }, [catalog, kindFilter]);

  useEffect(() => {
    void refreshListings();
  }, [refreshListings]);

  useEffect(() => {
    void pluginManager.init().catch(() => undefined);
  }, []);

  const { selectedListing, versions, installVersion, setInstallVersion, githubData, huggingFaceData } = useSelectedListing(catalog, selectedId, listings, setError);
  const { consent, confirmInstall, answerConsent } = useInstallConsent();

  const handleInstall = useCallback(
    async (listing: HubListing, version?: string) => {
      setInstallingId(listing.id);
      setError(null);
      setNotice(null);
      try {
        const outcome = await installListing(
          {
            catalog,
            plugins: services.plugins,
            presets: services.presets,
            checkHubDependencies: services.checkHubDependencies,
            installHubPipelinePreset: services.installHubPipelinePreset,
            confirm: confirmInstall,
          },
          listing,
          version,
        );
        if (!outcome) return;
        setNotice(`Installed ${listing.title} v${outcome.version}.`);
        await catalog.recordInstall(listing.id, outcome.version);
        await refreshListings();
      } catch (failure) {
        setError(failureText(failure));
      } finally {
        setInstallingId(null);
      }
    },
    [catalog, services, confirmInstall, refreshListings],
  );

  const handlePublish = async () => {
    setError(null);
    setNotice(null);
    if (form.slug.trim() && form.title.trim()) setPublishing(true);
    try {
      const published = await publishListing(
        {
          plugins: localPlugins,
          presets: localPresets,
          readPluginFiles: services.readPluginFiles,
          submitEffectListing: (s) =>
            catalog.submitEffectListing(s.slug, s.title, s.summary, s.tags, s.manifest, s.files, s.version, undefined, undefined, s.extraMetadata),
          submitEngineListing: (s) =>
            catalog.submitEngineListing(s.slug, s.title, s.summary, s.tags, s.manifest, s.files, s.version, undefined, undefined, s.extraMetadata),
          submitPipelineListing: (...args) => catalog.submitPipelineListing(...args),
          confirmFiles: (name, paths) => new Promise<boolean>((resolve) => setFilesConsent({ request: { name, paths }, resolve })),
        },
        form,
      );
      if (published) {
        setForm((previous) => ({ ...previous, slug: '', title: '', longDescription: '', sourceRepoUrl: '' }));
        setNotice('Submitted to the hub.');
        await refreshListings();
      }
    } catch (failure) {
      setError(failureText(failure));
    } finally {
      setPublishing(false);
    }
  };

  const shown = useMemo(() => filterListings(listings, query), [listings, query]);
  const listingOnPage = selectedId === null ? null : (listings.find((entry) => entry.id === selectedId) ?? null);

  let body;
  if (view === 'publish') {
    body = (
      <HubPublishView
        form={form}
        plugins={localPlugins}
        presets={localPresets}
        publishing={publishing}
        error={error}
        notice={notice}
        onChange={(change) => setForm((previous) => ({ ...previous, ...change }))}
        onPublish={() => void handlePublish()}
        onBack={() => setView('browse')}
      />
    );
  } else if (view === 'listing') {
    const listing = listingOnPage ? (selectedListing?.id === listingOnPage.id ? selectedListing : listingOnPage) : null;
    body = listing ? (
      <Stack gap="md">
        <HubListingStorePage
          listing={listing}
          versions={selectedListing?.id === listing.id ? versions : []}
          chosenVersion={installVersion}
          githubData={githubData}
          huggingFaceData={huggingFaceData}
          installing={installingId === listing.id}
          onChooseVersion={setInstallVersion}
          onInstall={(chosen, version) => void handleInstall(chosen, version)}
          onBack={() => setView('browse')}
        />
        <NoticeBar notice={notice} />
      </Stack>
    ) : (
      <Stack gap="md" align="flex-start">
        <Button variant="subtle" onClick={() => setView('browse')}>
          Back
        </Button>
        <Text>Listing not found.</Text>
      </Stack>
    );
  } else {
    body = (
      <Stack gap="lg">
        <Group justify="space-between" align="flex-end">
          <Stack gap={4}>
            <Title order={2} className="tavro-page-title">
              Tavro Hub
            </Title>
            <Text c="dimmed">Community effects, engines, pipelines and models.</Text>
          </Stack>
          <Group gap="sm">
            <Button variant="default" leftSection={<IconRefresh size={16} />} onClick={() => void refreshListings()}>
              Refresh
            </Button>
            <Button leftSection={<IconUpload size={16} />} onClick={() => setView('publish')}>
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
            onChange={(event) => setQuery(event.currentTarget.value)}
            aria-label="Search the hub"
          />
          <SegmentedControl value={kindFilter} onChange={(value) => setKindFilter(value as KindFilter)} data={KIND_FILTERS} aria-label="Kind" />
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
                onSelect={(chosen) => {
                  setSelectedId(chosen.id);
                  setView('listing');
                }}
                onInstall={(chosen) => void handleInstall(chosen)}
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
        <Title order={3} mt="md">
          On this machine
        </Title>
        <SimpleGrid cols={{ base: 1, lg: 2 }} spacing="md" style={{ alignItems: 'start' }}>
          <Card withBorder radius="md" padding="lg">
            <InstalledPluginsPanel />
          </Card>
          <LocalPresetsPanel presets={localPresets} openId={openPresetId} onOpen={setOpenPresetId} />
        </SimpleGrid>
      </Stack>
    );
  }

  return (
    <Box p="xl" data-testid="page-hub" style={{ height: '100%', overflow: 'auto' }}>
      <Box maw={1200}>{body}</Box>
      <HubInstallConsent request={consent?.request ?? null} onAnswer={answerConsent} />
      <PublishFilesConsent
        request={filesConsent?.request ?? null}
        onAnswer={(agreed) => {
          filesConsent?.resolve(agreed);
          setFilesConsent(null);
        }}
      />
    </Box>
  );
}

export default Hub;
