/** The selected listing with its versions (the latest chosen to install) and its repositories' details. */

import { useEffect, useState } from 'react';
import { failureText } from '../../../utils/failureText';
import { whenIdle } from '../../../hooks/usePageIdle';
import type { HubGitHubRepoData, HubHuggingFaceModelData } from '../hubTypes';
import type { HubPageServices } from '../hubPageServices';
import type { HubListing, HubVersion } from '../hubPageTypes';

export function useSelectedListing(catalog: HubPageServices['catalog'], selectedId: string | null, listings: readonly HubListing[], setError: (text: string) => void) {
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
    const load = async () => {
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
    };
    // Asked for once the page is idle: the details show only when the listing is opened, and the
    // frame that shows the listings does not wait on their requests.
    const cancelWait = whenIdle(() => void load());
    return () => {
      current = false;
      cancelWait();
    };
  }, [catalog, selectedId, listings, setError]);

  return { selectedListing, versions, installVersion, setInstallVersion, githubData, huggingFaceData };
}
