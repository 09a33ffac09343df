/** Listing and version records as the catalog answers them, with their ids made text. */

import type { HubListing, HubVersion } from './hubTypes';

function idOf(record: Record<string, unknown>): string {
  const value = record.id ?? record._id;
  return value === undefined || value === null ? '' : String(value);
}

const asRecord = (value: unknown): Record<string, unknown> => (value && typeof value === 'object' ? (value as Record<string, unknown>) : {});

export function toHubListing(value: unknown): HubListing {
  const record = asRecord(value);
  return { ...record, id: idOf(record) } as HubListing;
}

export function toHubVersion(value: unknown): HubVersion {
  const record = asRecord(value);
  const listingId = record.listingId;
  return { ...record, id: idOf(record), listingId: listingId === undefined || listingId === null ? '' : String(listingId) } as HubVersion;
}
