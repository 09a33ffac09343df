/**
 * The hub catalog service: lists, searches and reads the catalog's listings,
 * publishes listings and records installs and reviews through the backend
 * database, keeps the last listing answer for when the database cannot be
 * reached, feeds the model registry with the hub's model listings, and fetches
 * a listing's GitHub or Hugging Face details through the back end.
 */

import { makeFunctionReference } from 'convex/server';
import { fetchGithubListingData, fetchHuggingfaceListingData } from '../../frontendCommandBridge';
import { convexClient, syncConvexClientAuth } from '../backendDatabase/convexClient';
import { setDynamicMarketplaceModels } from '../models/modelRegistry';
import { toMarketplaceModel } from './hubModels';
import { toHubListing, toHubVersion } from './hubRecords';
import type {
  HubGitHubRepoData,
  HubHuggingFaceModelData,
  HubListing,
  HubListingDetails,
  HubListingKind,
  HubListingMetadata,
  ListListingsFilters,
} from './hubTypes';
import { filterCachedListings, readListingCache, writeListingCache } from './listingCache';
import type { PipelinePreset } from './pipelinePreset';
import { firstRepositoryUrl, normalizeGithubRepoUrl, normalizeHuggingFaceRepoUrl } from './repoUrl';

const hubQuery = (name: string) => makeFunctionReference<'query'>(`hub:${name}`);
const hubMutation = (name: string) => makeFunctionReference<'mutation'>(`hub:${name}`);

const MODEL_CATALOG_LIMIT = 1000;
const INITIAL_CHANGELOG = 'Initial version';

type PluginListingKind = 'effect' | 'engine';

/** What an effect or engine listing is submitted with. */
type PluginListing = [
  slug: string,
  title: string,
  summary: string,
  tags: string[],
  manifest: Record<string, unknown>,
  files: Record<string, string>,
  version: string,
  packageUrl?: string,
  checksumSha256?: string,
  extraMetadata?: Record<string, unknown>,
];

/**
 * The listing's repository data, read from its first repository address that `normalizeUrl`
 * accepts; null without one, or when the read fails (logged under `what`).
 */
async function repositoryData<T>(
  what: string,
  listing: HubListing,
  normalizeUrl: (url: string) => string | null,
  read: (url: string) => Promise<T>,
): Promise<T | null> {
  const repoUrl = firstRepositoryUrl(listing, normalizeUrl);
  if (!repoUrl) return null;
  try {
    return await read(repoUrl);
  } catch (error) {
    console.warn(`[HubService] ${what} failed:`, error);
    return null;
  }
}

function uniqueInOrder(values: readonly unknown[]): string[] {
  const seen = new Set<string>();
  const out: string[] = [];
  for (const value of values) {
    if (typeof value !== 'string' || seen.has(value)) continue;
    seen.add(value);
    out.push(value);
  }
  return out;
}

const listOf = (value: unknown): unknown[] => (Array.isArray(value) ? value : []);

export class HubService {
  private listingsReached = true;
  /** Listing requests are numbered as they are asked; only the latest one answered sets the saved copy and `listingsReached`. */
  private listingsAsked = 0;
  private listingsKept = 0;

  /** Whether the last listing answer came from the hub; false when it came from the saved copy. */
  lastListingsReached(): boolean {
    return this.listingsReached;
  }

  /**
   * The listings the filters ask for. Requests may be on their way together (the model catalog's
   * and the page's): the saved copy and `lastListingsReached` follow the one asked last, whichever
   * answers first, as if they had been asked one after the other.
   */
  async listListings(filters: ListListingsFilters = {}): Promise<HubListing[]> {
    const asked = ++this.listingsAsked;
    const latest = () => {
      if (asked < this.listingsKept) return false;
      this.listingsKept = asked;
      return true;
    };
    try {
      syncConvexClientAuth();
      const answer = await convexClient().query(hubQuery('listListings'), { ...filters });
      const listings = listOf(answer).map(toHubListing);
      if (latest()) {
        writeListingCache(listings);
        this.listingsReached = true;
      }
      return listings;
    } catch (error) {
      if (latest()) this.listingsReached = false;
      console.warn('[HubService] listListings failed, using cache:', error);
      return filterCachedListings(readListingCache(), filters);
    }
  }

  async getPopular(kind: HubListingKind | 'all' = 'all', limit = 12): Promise<HubListing[]> {
    try {
      syncConvexClientAuth();
      const answer = await convexClient().query(hubQuery('getPopular'), { kind, limit });
      return listOf(answer).map(toHubListing);
    } catch (error) {
      console.warn('[HubService] getPopular failed, using cache:', error);
      return readListingCache()
        .filter((listing) => kind === 'all' || listing.kind === kind)
        .sort((a, b) => (Number(b.installCount) || 0) - (Number(a.installCount) || 0))
        .slice(0, Math.max(0, limit));
    }
  }

  async getListingById(listingId: string): Promise<HubListingDetails | null> {
    try {
      syncConvexClientAuth();
      const answer = (await convexClient().query(hubQuery('getListingById'), { listingId })) as
        | { listing?: unknown; versions?: unknown }
        | null;
      if (answer === null || answer === undefined) return null;
      return { listing: toHubListing(answer.listing), versions: listOf(answer.versions).map(toHubVersion) };
    } catch (error) {
      console.warn('[HubService] getListingById failed:', error);
      const cached = readListingCache().find((listing) => listing.id === listingId);
      return cached ? { listing: cached, versions: [] } : null;
    }
  }

  /** Refreshes the model registry's hub models from the published model listings. */
  async syncDynamicModelCatalog(): Promise<void> {
    try {
      const listings = await this.listListings({ kind: 'model', status: 'published', limit: MODEL_CATALOG_LIMIT });
      const models = listings.map(toMarketplaceModel).filter((model) => model !== null);
      setDynamicMarketplaceModels(models);
    } catch (error) {
      console.warn('[HubService] syncDynamicModelCatalog failed:', error);
    }
  }

  getGithubListingData(listing: HubListing): Promise<HubGitHubRepoData | null> {
    return repositoryData('getGithubListingData', listing, normalizeGithubRepoUrl, (url) => fetchGithubListingData(url, false));
  }

  getHuggingFaceListingData(listing: HubListing): Promise<HubHuggingFaceModelData | null> {
    return repositoryData('getHuggingFaceListingData', listing, normalizeHuggingFaceRepoUrl, fetchHuggingfaceListingData);
  }

  submitEffectListing(...listing: PluginListing): Promise<string> {
    return this.submitPluginListing('effect', ...listing);
  }

  submitEngineListing(...listing: PluginListing): Promise<string> {
    return this.submitPluginListing('engine', ...listing);
  }

  async submitPipelineListing(slug: string, title: string, summary: string, tags: string[], preset: PipelinePreset): Promise<string> {
    const metadata: HubListingMetadata = {
      category: preset.category,
      requiredEngines: uniqueInOrder([...listOf(preset.requiredPlugins), ...listOf(preset.requiredEngines)]),
      requiredEffects: uniqueInOrder(listOf(preset.requiredEffects)),
      requiredModels: listOf(preset.requiredModels) as string[],
    };
    syncConvexClientAuth();
    const id = await convexClient().mutation(hubMutation('submitListing'), {
      slug,
      title,
      summary,
      tags,
      kind: 'pipeline',
      metadata,
      initialVersion: preset.version,
      manifest: preset,
      changelog: INITIAL_CHANGELOG,
    });
    return String(id);
  }

  async recordInstall(listingId: string, version: string): Promise<void> {
    syncConvexClientAuth();
    await convexClient().mutation(hubMutation('recordInstall'), { listingId, version });
  }

  async addReview(listingId: string, rating: number, comment?: string): Promise<void> {
    syncConvexClientAuth();
    const args: Record<string, unknown> = { listingId, rating };
    if (comment !== undefined) args.comment = comment;
    await convexClient().mutation(hubMutation('addReview'), args);
  }

  private async submitPluginListing(
    kind: PluginListingKind,
    ...[slug, title, summary, tags, manifest, files, version, packageUrl, checksumSha256, extraMetadata]: PluginListing
  ): Promise<string> {
    const metadata: HubListingMetadata = {
      packageUrl: packageUrl ?? '',
      backends: Array.isArray(manifest.backends) ? manifest.backends : [],
      kind: typeof manifest.kind === 'string' && manifest.kind ? manifest.kind : kind === 'engine' ? 'inference' : 'effect',
      ...(extraMetadata ?? {}),
    };
    const args: Record<string, unknown> = {
      slug,
      title,
      summary,
      tags,
      kind,
      metadata,
      initialVersion: version,
      manifest: { manifest, files },
      changelog: INITIAL_CHANGELOG,
    };
    if (packageUrl !== undefined) args.artifactUrl = packageUrl;
    if (checksumSha256 !== undefined) args.checksumSha256 = checksumSha256;
    syncConvexClientAuth();
    const id = await convexClient().mutation(hubMutation('submitListing'), args);
    return String(id);
  }
}

/** The one catalog service of the front end. */
export const hubService = new HubService();
export default hubService;
