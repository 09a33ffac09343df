/**
 * The built-in catalog of community engines and their models, compiled into
 * the front end. Read afresh on every call.
 */

import catalogDocument from './community_catalog.json';

export type CommunityOperation = 'interpolation' | 'upscaling' | 'restoration';
const OPERATIONS: readonly CommunityOperation[] = ['interpolation', 'upscaling', 'restoration'];

export interface CommunityModelOption {
  value: string;
  label: string;
  recommended?: boolean;
  supportedScales?: string[];
}

export interface CommunityEngineEntry {
  operation: CommunityOperation;
  engine: string;
  label: string;
  description?: string;
  backends?: string[];
  models: CommunityModelOption[];
  defaultModel?: string;
}

export interface CommunityCatalogFile {
  version: number;
  engines: CommunityEngineEntry[];
}

const EMPTY = (): CommunityCatalogFile => ({ version: 1, engines: [] });
const nonEmptyText = (value: unknown): value is string => typeof value === 'string' && value.length > 0;

/** The normalised catalog of a document; an unusable document is an empty catalog. */
export function readCatalog(document: unknown): CommunityCatalogFile {
  try {
    if (!document || typeof document !== 'object' || !Array.isArray((document as { engines?: unknown }).engines)) return EMPTY();
    const doc = document as { version?: unknown; engines: unknown[] };
    const engines: CommunityEngineEntry[] = [];
    for (const raw of doc.engines) {
      if (!raw || typeof raw !== 'object') continue;
      const entry = raw as Record<string, unknown>;
      if (!nonEmptyText(entry.engine) || !nonEmptyText(entry.label) || !Array.isArray(entry.models)) continue;
      if (!OPERATIONS.includes(entry.operation as CommunityOperation)) continue;
      const kept: CommunityEngineEntry = {
        operation: entry.operation as CommunityOperation,
        engine: entry.engine,
        label: entry.label,
        description: entry.description as string | undefined,
        models: entry.models as CommunityModelOption[],
        defaultModel: entry.defaultModel as string | undefined,
      };
      if (Array.isArray(entry.backends)) kept.backends = entry.backends as string[];
      engines.push(kept);
    }
    const version = doc.version;
    return { version: version === undefined || version === null || version === 0 || version === '' ? 1 : (version as number), engines };
  } catch {
    return EMPTY();
  }
}

export function getCommunityCatalog(): CommunityCatalogFile {
  return readCatalog(catalogDocument);
}

export function getCommunityEngines(operation: CommunityOperation): Array<{ value: string; label: string; description?: string }> {
  return getCommunityCatalog()
    .engines.filter((entry) => entry.operation === operation)
    .map((entry) => {
      const option: { value: string; label: string; description?: string } = { value: entry.engine, label: entry.label };
      if (typeof entry.description === 'string' && entry.description.length > 0) option.description = entry.description;
      return option;
    });
}

export function getCommunityModelsByEngine(engine: string): CommunityModelOption[] {
  return getCommunityCatalog().engines.find((entry) => entry.engine === engine)?.models ?? [];
}

export function getCommunityBackendsByEngine(engine: string): string[] | null {
  const entry = getCommunityCatalog().engines.find((candidate) => candidate.engine === engine);
  return entry?.backends ?? null;
}
