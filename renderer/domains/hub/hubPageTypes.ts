/**
 * What the hub page needs of the hub catalog, the plug-in manager, the preset
 * store and the back end, named by the page's own interfaces so that the page
 * and its install and publish steps can be driven by any implementation.
 */

import type { HubListing, HubListingDetails, ListListingsFilters } from './hubTypes';
import type { PipelinePreset } from './pipelinePreset';

export type { HubListing, HubListingKind, HubVersion, ListListingsFilters } from './hubTypes';
export type HubPreset = PipelinePreset;

export interface HubCatalog {
  listListings(filters?: ListListingsFilters): Promise<HubListing[]>;
  getListingById(listingId: string): Promise<HubListingDetails | null>;
  recordInstall(listingId: string, version: string): Promise<void>;
}

export interface HubPluginInstaller {
  installFromHub(listingId: string, version: string, packageUrl: string, checksumSha256: string): Promise<unknown>;
  installFromHubInline(listingId: string, version: string, manifest: Record<string, unknown>, files: Record<string, string>): Promise<unknown>;
}

export interface HubPresetStore {
  importFromJson(json: string): unknown;
}

export interface HubDependencyAnswer {
  missingPlugins: string[];
  missingModels: string[];
}
