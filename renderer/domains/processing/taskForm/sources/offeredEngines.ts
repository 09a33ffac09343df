/** The engines and profiles a screen offers: catalog options kept when this machine and its runtime can run them. */

import { filterEngineOptionsByRuntime, filterEngines } from '../../../models/engineCompat';
import { algorithmOptionsFor, enrichEngineOptionsWithDescriptions, getModelSources, type AiOperation, type EngineOption } from '../../../models/modelCatalog';
import type { Profile } from './profileManager';

export interface OfferOptions {
  cloud: boolean;
  /** Installed runtime package ids; null while unknown. */
  installed: readonly string[] | null;
  /** Also offer the community catalog's engines of the operation. */
  withCommunity?: boolean;
  /** Do not require upstream repositories. */
  relaxUpstream?: boolean;
}

/** Catalog (and community) engines of an operation with descriptions, filtered by hardware and installed runtime. */
export function offeredAlgorithms(operation: AiOperation, options: OfferOptions): EngineOption[] {
  const catalog = [...algorithmOptionsFor(operation)];
  if (options.withCommunity) {
    for (const extra of getModelSources().communityEngines(operation)) {
      if (!catalog.some((option) => option.value === extra.value)) catalog.push(extra);
    }
  }
  const runnable = filterEngines(enrichEngineOptionsWithDescriptions(catalog), options.cloud);
  return filterEngineOptionsByRuntime(runnable, options.installed, options.cloud, options.relaxUpstream ?? false);
}

/** The profiles whose backend (or engine) runs here; all of them when none does. */
export function profilesRunnableHere(profiles: readonly Profile[], cloud: boolean): Profile[] {
  const runnable = filterEngines(
    profiles.map((profile) => ({ value: profile.backend || profile.engine, profile })),
    cloud,
  ).map((entry) => entry.profile);
  return runnable.length > 0 ? runnable : [...profiles];
}
