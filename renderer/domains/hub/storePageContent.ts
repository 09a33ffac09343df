/**
 * What a listing's store page shows: the version record on display, its
 * README from the best source at hand, and the links of the listing.
 */

import type { HubListing, HubVersion } from './hubPageTypes';
import { safeUrl } from './markdownUrl';

type JsonObject = Record<string, unknown>;
const isObject = (value: unknown): value is JsonObject => typeof value === 'object' && value !== null && !Array.isArray(value);
const nonBlank = (value: unknown): value is string => typeof value === 'string' && value.trim() !== '';

export interface RepositoryReadme {
  readmeMarkdown?: string | null;
  readmeHtmlUrl?: string | null;
}
export interface ModelCard {
  modelCardMarkdown?: string | null;
}

/** The record of the chosen version, else of the latest version, else none. */
export function shownVersion(versions: HubVersion[], chosen: string, latest: string): HubVersion | undefined {
  return versions.find((entry) => entry.version === chosen) ?? versions.find((entry) => entry.version === latest);
}

function readmeOfManifest(manifest: unknown): string {
  if (!isObject(manifest)) return '';
  if (nonBlank(manifest.readmeMarkdown)) return manifest.readmeMarkdown;
  if (!isObject(manifest.files)) return '';
  for (const [path, content] of Object.entries(manifest.files)) {
    const lower = path.toLowerCase();
    if (lower === 'readme.md' || lower.endsWith('/readme.md')) return typeof content === 'string' ? content : '';
  }
  return '';
}

/** The README: the version's own, the GitHub README, the Hugging Face model card, the listing's. */
export function readmeFor(
  listing: HubListing,
  record: HubVersion | undefined,
  github: RepositoryReadme | null,
  huggingFace: ModelCard | null,
): string {
  const metadata = isObject(listing.metadata) ? listing.metadata : {};
  const candidates = [
    readmeOfManifest(record?.manifest),
    github?.readmeMarkdown,
    huggingFace?.modelCardMarkdown,
    typeof metadata.readmeMarkdown === 'string' ? metadata.readmeMarkdown : '',
  ];
  return candidates.find((candidate): candidate is string => typeof candidate === 'string' && candidate !== '') ?? '';
}

/** A link of the store page: shown with its label, with an address only when the URL rule keeps it. */
export interface StoreLink {
  href: string;
}

/** "Open source": the listing's README address, else the GitHub README page. */
export function sourceLink(listing: HubListing, github: RepositoryReadme | null): StoreLink | null {
  const metadata = isObject(listing.metadata) ? listing.metadata : {};
  const url = typeof metadata.readmeUrl === 'string' ? metadata.readmeUrl : nonBlank(github?.readmeHtmlUrl) ? github.readmeHtmlUrl : null;
  return url === null ? null : { href: safeUrl(url) };
}

/** "View source repository": the repository the publisher named. */
export function repositoryLink(listing: HubListing): StoreLink | null {
  const metadata = isObject(listing.metadata) ? listing.metadata : {};
  const source = metadata.source;
  if (!isObject(source) || typeof source.repoUrl !== 'string' || source.repoUrl === '') return null;
  return { href: safeUrl(source.repoUrl) };
}

/** The long description of the store page. */
export function longDescriptionOf(listing: HubListing): string {
  const metadata = isObject(listing.metadata) ? listing.metadata : {};
  return nonBlank(metadata.longDescription) ? metadata.longDescription : listing.summary;
}

/** The page's search: title, summary or a tag contains the trimmed, lower-cased query. */
export function filterListings(listings: HubListing[], query: string): HubListing[] {
  const needle = query.trim().toLowerCase();
  if (!needle) return listings;
  return listings.filter(
    (listing) =>
      String(listing.title ?? '').toLowerCase().includes(needle) ||
      String(listing.summary ?? '').toLowerCase().includes(needle) ||
      (Array.isArray(listing.tags) ? listing.tags : []).some((tag) => String(tag).toLowerCase().includes(needle)),
  );
}

/** The README's web page, where its relative links lead: the GitHub README page, else the listing's README address. */
export function readmeBaseUrl(listing: HubListing, github: RepositoryReadme | null): string | undefined {
  const metadata = isObject(listing.metadata) ? listing.metadata : {};
  if (nonBlank(github?.readmeHtmlUrl)) return github.readmeHtmlUrl;
  return nonBlank(metadata.readmeUrl) ? metadata.readmeUrl : undefined;
}
