/** The hub page's listing view: the open listing's store page and the install notice, or a way back when it is gone. */

import { Button, Stack, Text } from '@mantine/core';
import type { HubGitHubRepoData, HubHuggingFaceModelData } from '../hubTypes';
import type { HubListing, HubVersion } from '../hubPageTypes';
import { HubListingStorePage } from './HubListingStorePage';
import { NoticeBar } from './HubMessageBars';

export interface HubListingViewProps {
  listing: HubListing | null;
  /** The listing's versions; empty while they are read. */
  versions: HubVersion[];
  chosenVersion: string;
  githubData: HubGitHubRepoData | null;
  huggingFaceData: HubHuggingFaceModelData | null;
  installing: boolean;
  notice: string | null;
  onChooseVersion(version: string): void;
  onInstall(listing: HubListing, version: string): void;
  onBack(): void;
}

export function HubListingView({ listing, versions, chosenVersion, githubData, huggingFaceData, installing, notice, onChooseVersion, onInstall, onBack }: HubListingViewProps) {
  if (!listing) {
    return (
      <Stack gap="md" align="flex-start">
        <Button variant="subtle" onClick={onBack}>
          Back
        </Button>
        <Text>Listing not found.</Text>
      </Stack>
    );
  }
  return (
    <Stack gap="md">
      <HubListingStorePage
        listing={listing}
        versions={versions}
        chosenVersion={chosenVersion}
        githubData={githubData}
        huggingFaceData={huggingFaceData}
        installing={installing}
        onChooseVersion={onChooseVersion}
        onInstall={onInstall}
        onBack={onBack}
      />
      <NoticeBar notice={notice} />
    </Stack>
  );
}
