/**
 * The marketplace: downloadable model files, each model with its variants.
 * The built-in table is part of the front end; hub listings add models at
 * run time through `setDynamicMarketplaceModels`.
 */

import { BUILT_IN_MARKETPLACE_MODELS } from './builtInMarketplaceModels';
import type { MarketplaceModel } from './modelVariant';
import { createStore } from '../../utils/createStore';

export * from './modelVariant';

export const MARKETPLACE_MODELS: readonly MarketplaceModel[] = BUILT_IN_MARKETPLACE_MODELS;

/** The marketplace models the hub added to the built-in ones. */
const dynamic = createStore<{ models: readonly MarketplaceModel[] }>({ models: [] });

export function setDynamicMarketplaceModels(models: readonly MarketplaceModel[]): void {
  dynamic.update({ models: [...models] });
}

export function getDynamicMarketplaceModels(): MarketplaceModel[] {
  return [...dynamic.get().models];
}

export function getAllMarketplaceModels(): MarketplaceModel[] {
  const builtIn = new Set(MARKETPLACE_MODELS.map((model) => model.id));
  return [...MARKETPLACE_MODELS, ...dynamic.get().models.filter((model) => !builtIn.has(model.id))];
}

export function getModelById(id: string): MarketplaceModel | undefined {
  return getAllMarketplaceModels().find((model) => model.id === id);
}

/** Name, architecture or description containing the query (any case), or a tag, as stored, containing it lower-cased. */
export function modelMatchesQuery(model: MarketplaceModel, query: string): boolean {
  const needle = query.toLowerCase();
  return (
    model.name.toLowerCase().includes(needle) ||
    model.architecture.toLowerCase().includes(needle) ||
    model.description.toLowerCase().includes(needle) ||
    model.tags.some((tag) => tag.includes(needle))
  );
}

export function searchModels(query: string): MarketplaceModel[] {
  return getAllMarketplaceModels().filter((model) => modelMatchesQuery(model, query));
}
