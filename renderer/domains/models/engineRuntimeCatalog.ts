/**
 * The engine runtime catalog the back end's dependency manager shares with the
 * front end: per engine its backends, the packages each backend needs, the
 * upstream repositories it needs and how it runs.
 */

import catalog from '../../../src/shared/engine_runtime_catalog.json';

export interface EngineRuntimeEntry {
  engineId: string;
  operation: string;
  label: string;
  description?: string;
  supportedBackends: string[];
  requiredPackagesByBackend: Record<string, string[]>;
  requiredUpstreamRepos: string[];
  executionMode: string;
  supportsOnnx: boolean;
  supportsPytorch: boolean;
}

const ENTRIES: ReadonlyMap<string, EngineRuntimeEntry> = new Map(
  (catalog.engines as unknown as EngineRuntimeEntry[]).map((entry) => [entry.engineId, entry]),
);

export function getEngineEntry(engineId: string): EngineRuntimeEntry | undefined {
  return ENTRIES.get(engineId);
}

/** The runtime package id of an upstream repository. */
export const upstreamRepoPackageId = (repoId: string) => `upstream-repo-${repoId}`;
