/** Model listings of the hub as marketplace models of the model registry. */

import type { MarketplaceModel, ModelCategory, ModelVariant } from '../models/modelRegistry';
import type { HubListing } from './hubTypes';

function toModelVariant(value: unknown): ModelVariant | null {
  if (!value || typeof value !== 'object') return null;
  const entry = value as Record<string, unknown>;
  const texts = ['id', 'label', 'filename', 'format', 'downloadUrl'] as const;
  if (texts.some((key) => typeof entry[key] !== 'string')) return null;
  if (typeof entry.sizeMb !== 'number' || typeof entry.fp16 !== 'boolean') return null;
  const variant: ModelVariant = {
    id: entry.id as string,
    label: entry.label as string,
    filename: entry.filename as string,
    format: entry.format as ModelVariant['format'],
    sizeMb: entry.sizeMb,
    downloadUrl: entry.downloadUrl as string,
    fp16: entry.fp16,
    recommended: typeof entry.recommended === 'boolean' ? entry.recommended : false,
  };
  if (typeof entry.checksumSha256 === 'string' && entry.checksumSha256.length > 0) variant.checksumSha256 = entry.checksumSha256;
  return variant;
}

/** The marketplace model a model listing describes, or null when it describes none. */
export function toMarketplaceModel(listing: HubListing): MarketplaceModel | null {
  if (listing.kind !== 'model') return null;
  const metadata = (listing.metadata ?? {}) as Record<string, unknown>;
  if (typeof metadata.category !== 'string' || typeof metadata.architecture !== 'string' || !Array.isArray(metadata.variants)) return null;
  const variants = metadata.variants.map(toModelVariant).filter((variant): variant is ModelVariant => variant !== null);
  if (variants.length === 0) return null;
  return {
    id: listing.slug,
    name: listing.title,
    category: metadata.category as ModelCategory,
    architecture: metadata.architecture,
    scale: typeof metadata.scale === 'number' ? metadata.scale : 1,
    description: listing.summary,
    compatible: metadata.compatible === undefined || metadata.compatible === null ? true : Boolean(metadata.compatible),
    tags: Array.isArray(listing.tags) ? listing.tags : [],
    variants,
  };
}
