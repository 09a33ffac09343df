/**
 * The hub page: browse the catalog's published listings, open a listing's
 * store page and install it, or publish a local plug-in or preset.
 */

import { Box } from '@mantine/core';
import { useMemo, useState } from 'react';
import { useHubListings } from '../hooks/useHubListings';
import { useInstallConsent } from '../hooks/useInstallConsent';
import { useListingInstall } from '../hooks/useListingInstall';
import { useListingPublish } from '../hooks/useListingPublish';
import { useLocalPublishables } from '../hooks/useLocalPublishables';
import { useSelectedListing } from '../hooks/useSelectedListing';
import { hubPageServices, type HubPageServices } from '../hubPageServices';
import { filterListings } from '../storePageContent';
import { HubBrowseView } from './HubBrowseView';
import { HubInstallConsent } from './HubInstallConsent';
import { HubListingView } from './HubListingView';
import { HubPublishView, PublishFilesConsent } from './HubPublishView';

type View = 'browse' | 'listing' | 'publish';

export function Hub({ services = hubPageServices }: { services?: HubPageServices }) {
  const { catalog } = services;
  const [error, setError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [view, setView] = useState<View>('browse');
  const [openPresetId, setOpenPresetId] = useState<string | null>(null);
  const { listings, loading, unreachable, query, setQuery, kindFilter, setKindFilter, selectedId, setSelectedId, refreshListings } = useHubListings(catalog, setError);
  const { localPlugins, localPresets } = useLocalPublishables();
  const { selectedListing, versions, installVersion, setInstallVersion, githubData, huggingFaceData } = useSelectedListing(catalog, selectedId, listings, setError);
  const { consent, confirmInstall, answerConsent } = useInstallConsent();
  const { installingId, handleInstall } = useListingInstall({ services, confirmInstall, refreshListings, setError, setNotice });
  const publish = useListingPublish({ services, localPlugins, localPresets, refreshListings, setError, setNotice });

  const shown = useMemo(() => filterListings(listings, query), [listings, query]);
  const listingOnPage = selectedId === null ? null : (listings.find((entry) => entry.id === selectedId) ?? null);
  const backToBrowse = () => setView('browse');

  let body;
  if (view === 'publish') {
    body = (
      <HubPublishView
        form={publish.form}
        plugins={localPlugins}
        presets={localPresets}
        publishing={publish.publishing}
        error={error}
        notice={notice}
        onChange={publish.changeForm}
        onPublish={() => void publish.handlePublish()}
        onBack={backToBrowse}
      />
    );
  } else if (view === 'listing') {
    const listing = listingOnPage ? (selectedListing?.id === listingOnPage.id ? selectedListing : listingOnPage) : null;
    body = (
      <HubListingView
        listing={listing}
        versions={listing && selectedListing?.id === listing.id ? versions : []}
        chosenVersion={installVersion}
        githubData={githubData}
        huggingFaceData={huggingFaceData}
        installing={listing !== null && installingId === listing.id}
        notice={notice}
        onChooseVersion={setInstallVersion}
        onInstall={(chosen, version) => void handleInstall(chosen, version)}
        onBack={backToBrowse}
      />
    );
  } else {
    body = (
      <HubBrowseView
        shown={shown}
        loading={loading}
        unreachable={unreachable}
        query={query}
        onQuery={setQuery}
        kindFilter={kindFilter}
        onKindFilter={setKindFilter}
        selectedId={selectedId}
        installingId={installingId}
        notice={notice}
        error={error}
        localPresets={localPresets}
        openPresetId={openPresetId}
        onOpenPreset={setOpenPresetId}
        onRefresh={() => void refreshListings()}
        onPublish={() => setView('publish')}
        onOpenListing={(chosen) => {
          setSelectedId(chosen.id);
          setView('listing');
        }}
        onInstall={(chosen) => void handleInstall(chosen)}
      />
    );
  }

  return (
    <Box p="xl" data-testid="page-hub" style={{ height: '100%', overflow: 'auto' }}>
      <Box maw={1200}>{body}</Box>
      <HubInstallConsent request={consent?.request ?? null} onAnswer={answerConsent} />
      <PublishFilesConsent request={publish.filesConsentRequest} onAnswer={publish.answerFilesConsent} />
    </Box>
  );
}

export default Hub;
