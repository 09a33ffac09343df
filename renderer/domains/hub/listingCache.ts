/**
 * The local copy of the last listing answer, web storage
 * "tavro-hub-listings-cache". It never expires and is read only when the
 * catalog cannot answer.
 */

import type { HubListing, ListListingsFilters } from './hubTypes';

export const HUB_LISTINGS_CACHE_KEY = 'tavro-hub-listings-cache';

export function readListingCache(): HubListing[] {
  try {
    const text = window.localStorage.getItem(HUB_LISTINGS_CACHE_KEY);
    if (text === null) return [];
    const value: unknown = JSON.parse(text);
    return Array.isArray(value) ? (value.filter((entry) => entry && typeof entry === 'object') as HubListing[]) : [];
  } catch {
    return [];
  }
}

/** Replaces the cache; a storage failure reaches the caller. */
export function writeListingCache(listings: readonly HubListing[]): void {
  window.localStorage.setItem(HUB_LISTINGS_CACHE_KEY, JSON.stringify(listings));
}

function matchesQuery(listing: HubListing, query: string): boolean {
  const needle = query.trim().toLowerCase();
  if (!needle) return true;
  const texts = [listing.title, listing.summary, listing.slug, ...(Array.isArray(listing.tags) ? listing.tags : [])];
  return texts.some((text) => typeof text === 'string' && text.toLowerCase().includes(needle));
}

/**
 * The cached listings that a request with these filters would have asked for.
 * The cache holds whatever the last request answered, so without this an
 * offline request for effects would answer model or pipeline listings.
 */
export function filterCachedListings(listings: readonly HubListing[], filters: ListListingsFilters): HubListing[] {
  const kept = listings.filter(
    (listing) =>
      (!filters.kind || filters.kind === 'all' || listing.kind === filters.kind) &&
      (!filters.status || filters.status === 'all' || listing.status === filters.status) &&
      (typeof filters.query !== 'string' || matchesQuery(listing, filters.query)),
  );
  return typeof filters.limit === 'number' && filters.limit >= 0 ? kept.slice(0, filters.limit) : kept;
}
