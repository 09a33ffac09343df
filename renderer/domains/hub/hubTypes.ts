/**
 * The front end's records of the hub catalog: listings, their versions, the
 * list filters, and the repository details the back end fetches for a listing.
 */

import type { HubGitHubRepoData, HubHuggingFaceModelData, HubDependencyCheckResult } from '../../bridge/records';

export type { HubGitHubRepoData, HubHuggingFaceModelData, HubDependencyCheckResult };
export type { HubGitHubRelease, HubGitHubReleaseAsset, HubHuggingFaceRef } from '../../bridge/records';

export type HubListingKind = 'effect' | 'engine' | 'pipeline' | 'model';

export type HubListingStatus = 'draft' | 'pending_review' | 'published' | 'rejected' | 'deprecated';

/** Where a listing's source lives, as the publish view writes it. */
export interface HubListingSourceRef {
  provider?: string;
  repoUrl?: string;
  [key: string]: unknown;
}

/** Kind-specific details of a listing; an open object. */
export interface HubListingMetadata {
  packageUrl?: string;
  backends?: unknown[];
  kind?: string;
  category?: string;
  requiredEngines?: string[];
  requiredEffects?: string[];
  requiredModels?: string[];
  longDescription?: string;
  readmeMarkdown?: string;
  readmeUrl?: string;
  source?: HubListingSourceRef;
  repoUrl?: string;
  repository?: string;
  architecture?: unknown;
  variants?: unknown;
  scale?: unknown;
  compatible?: unknown;
  pluginId?: string;
  effectId?: string;
  engineId?: string;
  [key: string]: unknown;
}

/** One listing as the catalog answers it; every member of the record is kept. */
export interface HubListing {
  id: string;
  slug: string;
  kind: HubListingKind;
  title: string;
  summary: string;
  tags: string[];
  status: HubListingStatus | (string & {});
  latestVersion: string;
  installCount: number;
  ratingAverage: number;
  metadata: HubListingMetadata;
  /** The publisher's display name, when the catalog gives one. */
  publisher?: string;
  /** The publisher's account id, when the catalog gives one. */
  ownerId?: string;
  [key: string]: unknown;
}

/** An inline plug-in payload: the manifest and a map of relative path to file text. */
export interface HubInlinePluginPayload {
  manifest: Record<string, unknown>;
  files: Record<string, string>;
  readmeMarkdown?: string;
  [key: string]: unknown;
}

/** One published version of a listing; every member of the record is kept. */
export interface HubVersion {
  id: string;
  listingId: string;
  version: string;
  /** The package address of an effect or engine version. */
  artifactUrl?: string;
  /** The package's SHA-256 digest. */
  checksumSha256?: string;
  /** {manifest, files} for a plug-in published inline; the preset document for a pipeline. */
  manifest?: unknown;
  changelog?: string;
  [key: string]: unknown;
}

export interface HubListingDetails {
  listing: HubListing;
  versions: HubVersion[];
}

/** Filters of a list request; all optional and passed to the catalog as given. */
export interface ListListingsFilters {
  kind?: HubListingKind | 'all';
  status?: HubListingStatus | 'all';
  query?: string;
  limit?: number;
}
