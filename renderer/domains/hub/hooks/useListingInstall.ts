/**
 * Installing a listing from the hub page: which listing is being installed, the install itself
 * (with the user's consent where it needs one), its notice, and the listings read again after it.
 */

import { useCallback, useState } from 'react';
import { failureText } from '../../../utils/failureText';
import { installListing, type InstallConsentRequest } from '../hubInstall';
import type { HubPageServices } from '../hubPageServices';
import type { HubListing } from '../hubPageTypes';

export interface ListingInstallTargets {
  services: HubPageServices;
  confirmInstall(request: InstallConsentRequest): Promise<boolean>;
  refreshListings(): Promise<void>;
  setError(text: string | null): void;
  setNotice(text: string | null): void;
}

export function useListingInstall({ services, confirmInstall, refreshListings, setError, setNotice }: ListingInstallTargets) {
  const { catalog } = services;
  const [installingId, setInstallingId] = useState<string | null>(null);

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
    [catalog, services, confirmInstall, refreshListings, setError, setNotice],
  );

  return { installingId, handleInstall };
}
