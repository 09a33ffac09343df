/**
 * What installing a pipeline preset's missing plug-ins would install, worked
 * out before anything is installed. A preset names its plug-ins by id, and any
 * publisher can publish a listing that claims an id, so the hub page shows
 * this plan (listing, version, publisher, package or files, rival listings)
 * and asks the user before it installs any of it.
 */

import { pluginManager, type PluginInfo } from '../plugins/pluginManager';
import { hubService, type HubService } from './hubService';
import type { HubInlinePluginPayload, HubListing, HubVersion } from './hubTypes';
import type { PipelinePreset } from './pipelinePreset';

const DEPENDENCY_SEARCH_LIMIT = 500;

/** How a dependency's version would be installed. */
export type DependencyInstallSource =
  | { type: 'package'; artifactUrl: string; checksumSha256: string }
  | {
      type: 'inline';
      manifest: Record<string, unknown>;
      files: Record<string, string>;
      filePaths: string[];
      requirements: string[];
      /** The plug-in id the files would install as. */
      manifestId: string;
    }
  | { type: 'unavailable'; reason: string };

export interface DependencyCandidate {
  listing: HubListing;
  /** The publisher's display name, else the account id, else empty text. */
  publisher: string;
  /** The version that would be installed: the listing's latest version's record, or null when it is not published. */
  version: HubVersion | null;
  source: DependencyInstallSource;
}

export interface PluginDependencyPlan {
  /** The plug-in id the preset needs. */
  pluginId: string;
  /** The listing the install would take (effect listings first, then engines, in the catalog's order). */
  chosen: DependencyCandidate;
  /** Further listings that claim the same id, by other or the same publishers. */
  alternatives: HubListing[];
}

export interface PresetDependencyPlan {
  plugins: PluginDependencyPlan[];
  /** Missing ids that no published listing provides. */
  unmatched: string[];
}

/** The preset's plug-in ids: required plug-ins, engines and effects, each once at its first place. */
export function presetRequiredPluginIds(preset: Partial<Pick<PipelinePreset, 'requiredPlugins' | 'requiredEngines' | 'requiredEffects'>>): string[] {
  const ids: string[] = [];
  for (const list of [preset.requiredPlugins, preset.requiredEngines, preset.requiredEffects]) {
    if (!Array.isArray(list)) continue;
    for (const id of list) if (typeof id === 'string' && !ids.includes(id)) ids.push(id);
  }
  return ids;
}

/** Whether a listing claims to provide the plug-in id (slug or metadata pluginId, effectId, engineId). */
export function listingProvidesPlugin(listing: HubListing, pluginId: string): boolean {
  const metadata = (listing.metadata ?? {}) as Record<string, unknown>;
  return [listing.slug, metadata.pluginId, metadata.effectId, metadata.engineId].some((value) => value === pluginId);
}

export function listingPublisher(listing: HubListing): string {
  for (const value of [listing.publisher, listing.ownerId]) if (typeof value === 'string' && value.trim()) return value.trim();
  return '';
}

/** How a version record installs: a pinned package, inline files, or not at all (with the hub page's texts). */
export function versionInstallSource(version: HubVersion | null, wanted: string): DependencyInstallSource {
  if (!version) {
    return {
      type: 'unavailable',
      reason: `Selected version '${wanted}' is not pinned/verified in Hub metadata. Install is blocked until this version is published and pinned.`,
    };
  }
  if (typeof version.artifactUrl === 'string' && version.artifactUrl) {
    if (typeof version.checksumSha256 !== 'string' || !version.checksumSha256) {
      return { type: 'unavailable', reason: `Selected version '${wanted}' is missing checksumSha256. Hub installs require a pinned checksum.` };
    }
    return { type: 'package', artifactUrl: version.artifactUrl, checksumSha256: version.checksumSha256 };
  }
  const payload = version.manifest as Partial<HubInlinePluginPayload> | undefined;
  const files = payload && typeof payload === 'object' ? payload.files : undefined;
  if (!payload || typeof payload !== 'object' || !payload.manifest || typeof payload.manifest !== 'object' || !files || typeof files !== 'object' || Object.keys(files).length === 0) {
    return { type: 'unavailable', reason: 'Listing version is missing install artifact. Provide artifactUrl or version manifest/files payload.' };
  }
  const requirements = Array.isArray(payload.manifest.requirements) ? payload.manifest.requirements.filter((entry): entry is string => typeof entry === 'string') : [];
  const manifestId = typeof payload.manifest.id === 'string' ? payload.manifest.id : '';
  return { type: 'inline', manifest: payload.manifest, files: files as Record<string, string>, filePaths: Object.keys(files).sort(), requirements, manifestId };
}

async function candidateFor(listing: HubListing, service: HubService): Promise<DependencyCandidate> {
  const details = await service.getListingById(listing.id);
  const current = details?.listing ?? listing;
  const wanted = String(current.latestVersion ?? '');
  const version = details?.versions.find((record) => record.version === wanted) ?? null;
  return { listing: current, publisher: listingPublisher(current), version, source: versionInstallSource(version, wanted) };
}

/**
 * The plan for the missing plug-in ids: for each, the listing the install would
 * take with its exact version, and the other listings that claim the same id.
 * Nothing is installed.
 */
export async function planPresetDependencies(missingPluginIds: readonly string[], service: HubService = hubService): Promise<PresetDependencyPlan> {
  const plan: PresetDependencyPlan = { plugins: [], unmatched: [] };
  if (missingPluginIds.length === 0) return plan;
  const effects = await service.listListings({ kind: 'effect', status: 'published', limit: DEPENDENCY_SEARCH_LIMIT });
  const engines = await service.listListings({ kind: 'engine', status: 'published', limit: DEPENDENCY_SEARCH_LIMIT });
  const listings = [...effects, ...engines].filter((listing) => listing.kind === 'effect' || listing.kind === 'engine');
  for (const pluginId of missingPluginIds) {
    const matches = listings.filter((listing) => listingProvidesPlugin(listing, pluginId));
    if (matches.length === 0) {
      plan.unmatched.push(pluginId);
      continue;
    }
    const [first, ...rest] = matches;
    plan.plugins.push({ pluginId, chosen: await candidateFor(first, service), alternatives: rest });
  }
  return plan;
}

/**
 * Installs exactly the listing version the user was shown and agreed to; a
 * version that cannot be installed fails with its reason.
 */
export async function installDependencyCandidate(candidate: DependencyCandidate): Promise<PluginInfo> {
  const { listing, version, source } = candidate;
  if (source.type === 'unavailable' || !version) throw new Error(source.type === 'unavailable' ? source.reason : 'Listing version is missing install artifact. Provide artifactUrl or version manifest/files payload.');
  if (source.type === 'package') return pluginManager.installFromHub(listing.id, version.version, source.artifactUrl, source.checksumSha256);
  return pluginManager.installFromHubInline(listing.id, version.version, source.manifest, source.files);
}
