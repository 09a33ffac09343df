/**
 * Installs of hub listings: a plug-in listing from its pinned package or from
 * the manifest and files of its version record, a pipeline preset with the
 * plug-ins it lacks, and the refusal of model listings. Every plug-in install
 * is first shown to the user (what, which version, by whom, which files) and
 * runs only with the user's consent.
 */

import type { HubService } from './hubService';
import {
  planPresetDependencies,
  presetRequiredPluginIds,
  versionInstallSource,
  type DependencyCandidate,
} from './presetDependencyPlan';
import type {
  HubCatalog,
  HubDependencyAnswer,
  HubListing,
  HubPluginInstaller,
  HubPresetStore,
  HubVersion,
} from './hubPageTypes';

export const MODEL_INSTALL_TEXT = 'Model Hub install is not wired yet. Use the Models tab to install model variants.';
export const MISSING_ARTIFACT_TEXT = 'Listing version is missing install artifact. Provide artifactUrl or version manifest/files payload.';
export const PRESET_WITHOUT_MANIFEST_TEXT = 'Pipeline preset listing has no manifest payload.';
export const notPinnedText = (version: string) =>
  `Selected version '${version}' is not pinned/verified in Hub metadata. Install is blocked until this version is published and pinned.`;
export const missingChecksumText = (version: string) =>
  `Selected version '${version}' is missing checksumSha256. Hub installs require a pinned checksum.`;

type JsonObject = Record<string, unknown>;
const isObject = (value: unknown): value is JsonObject => typeof value === 'object' && value !== null && !Array.isArray(value);
const text = (value: unknown): string => (typeof value === 'string' ? value : '');
const texts = (value: unknown): string[] => (Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string') : []);

/** One plug-in that an install puts on this machine, as the consent dialog shows it. */
export interface PluginInstallPlan {
  listing: HubListing;
  version: string;
  /** Who published it, where the catalog or the manifest says so. */
  publisher: string | null;
  source:
    | { kind: 'package'; artifactUrl: string; checksumSha256: string }
    | { kind: 'inline'; manifest: JsonObject; files: Record<string, string>; manifestId: string };
}

/** A plug-in that a preset needs, and the listing found for it. */
export interface DependencyPlan {
  requiredId: string;
  plan: PluginInstallPlan;
  /** Further listings that claim the same id. */
  rivals: HubListing[];
}

/** What the user is asked to accept before plug-in code is installed. */
export interface InstallConsentRequest {
  kind: 'plugin' | 'pipeline';
  listing: HubListing;
  version: string;
  plugins: PluginInstallPlan[];
  /** Required plug-ins that no listing provides (not installed). */
  unmatchedPlugins: string[];
  missingModels: string[];
  /** For a preset's dependencies: listing id to the plug-in id the preset asked for. */
  neededAs?: Record<string, string>;
  /** For a preset's dependencies: listing id to the other listings that claim the same plug-in id. */
  rivals?: Record<string, HubListing[]>;
}

export interface HubInstallDeps {
  catalog: HubCatalog;
  plugins: HubPluginInstaller;
  presets: HubPresetStore;
  checkHubDependencies(requiredPluginIds: string[], requiredModelFilenames: string[]): Promise<HubDependencyAnswer>;
  installHubPipelinePreset(listingId: string, version: string, presetJson: string): Promise<string>;
  /** Shows what will be installed; resolves true when the user agrees. */
  confirm(request: InstallConsentRequest): Promise<boolean>;
}

/** The finished install: the version the catalog records, or null when the user declined. */
export type InstallOutcome = { version: string; presetPath?: string; presetId?: string } | null;

/** Who published a listing, from the catalog's record, else the plug-in manifest's author. */
export function publisherOf(listing: HubListing, manifest?: JsonObject): string | null {
  const metadata = isObject(listing.metadata) ? listing.metadata : {};
  for (const candidate of [listing.publisher, metadata.publisher, metadata.author, manifest?.author, listing.ownerId]) {
    if (typeof candidate === 'string' && candidate.trim() !== '') return candidate.trim();
  }
  return null;
}

/** Whether a plan installs code that no pinned digest vouches for. */
export const isUnpinned = (plan: PluginInstallPlan): boolean => plan.source.kind === 'inline';

/** The install plan of a listing version; fails with the blocking text when the version cannot be installed. */
function toPlan(candidate: DependencyCandidate): PluginInstallPlan {
  const { listing, version, source } = candidate;
  if (source.type === 'unavailable') throw new Error(source.reason);
  if (!version) throw new Error(MISSING_ARTIFACT_TEXT);
  if (source.type === 'package')
    return {
      listing,
      version: version.version,
      publisher: publisherOf(listing),
      source: { kind: 'package', artifactUrl: source.artifactUrl, checksumSha256: source.checksumSha256 },
    };
  return {
    listing,
    version: version.version,
    publisher: publisherOf(listing, source.manifest),
    source: { kind: 'inline', manifest: source.manifest, files: source.files, manifestId: source.manifestId },
  };
}

/** Finds the version record of a plug-in listing and how it installs; fails with the blocking texts. */
export async function planPluginInstall(catalog: HubCatalog, listing: HubListing, version?: string): Promise<PluginInstallPlan> {
  const answer = await catalog.getListingById(listing.id);
  const wanted = version || text(listing.latestVersion);
  const record = (answer?.versions ?? []).find((entry) => entry.version === wanted) ?? null;
  return toPlan({ listing: answer?.listing ?? listing, publisher: '', version: record, source: versionInstallSource(record, wanted) });
}

async function runPluginPlan(plugins: HubPluginInstaller, plan: PluginInstallPlan): Promise<void> {
  if (plan.source.kind === 'package')
    await plugins.installFromHub(plan.listing.id, plan.version, plan.source.artifactUrl, plan.source.checksumSha256);
  else await plugins.installFromHubInline(plan.listing.id, plan.version, plan.source.manifest, plan.source.files);
}

/** The preset's version record: the one of the wanted version, else the catalog's first. */
function presetRecord(versions: HubVersion[], wanted: string): HubVersion | undefined {
  return versions.find((entry) => entry.version === wanted) ?? versions[0];
}

async function installPlugin(deps: HubInstallDeps, listing: HubListing, version?: string): Promise<InstallOutcome> {
  const plan = await planPluginInstall(deps.catalog, listing, version);
  const agreed = await deps.confirm({ kind: 'plugin', listing: plan.listing, version: plan.version, plugins: [plan], unmatchedPlugins: [], missingModels: [] });
  if (!agreed) return null;
  await runPluginPlan(deps.plugins, plan);
  return { version: plan.version };
}

async function installPreset(deps: HubInstallDeps, listing: HubListing, version?: string): Promise<InstallOutcome> {
  const answer = await deps.catalog.getListingById(listing.id);
  const record = presetRecord(answer?.versions ?? [], version || text(listing.latestVersion));
  if (!record || record.manifest === undefined || record.manifest === null) throw new Error(PRESET_WITHOUT_MANIFEST_TEXT);
  const preset = record.manifest;
  const pluginIds = presetRequiredPluginIds(isObject(preset) ? preset : {});
  const models = texts(isObject(preset) ? preset.requiredModels : undefined);

  let missing: HubDependencyAnswer = { missingPlugins: [], missingModels: [] };
  if (pluginIds.length > 0 || models.length > 0) missing = await deps.checkHubDependencies(pluginIds, models);

  // The catalog service's dependency search only lists and reads listings, which any catalog offers.
  const found = await planPresetDependencies(missing.missingPlugins, deps.catalog as unknown as HubService);
  const dependencies: DependencyPlan[] = found.plugins.map((entry) => ({ requiredId: entry.pluginId, plan: toPlan(entry.chosen), rivals: entry.alternatives }));
  const unmatched = found.unmatched;
  if (missing.missingModels.length > 0) console.warn('[Hub] Missing models for preset:', missing.missingModels);

  if (dependencies.length > 0) {
    const agreed = await deps.confirm({
      kind: 'pipeline',
      listing: answer?.listing ?? listing,
      version: record.version,
      plugins: dependencies.map((dependency) => dependency.plan),
      unmatchedPlugins: unmatched,
      missingModels: missing.missingModels,
      neededAs: Object.fromEntries(dependencies.map((dependency) => [dependency.plan.listing.id, dependency.requiredId])),
      rivals: Object.fromEntries(dependencies.map((dependency) => [dependency.plan.listing.id, dependency.rivals])),
    });
    if (!agreed) return null;
  }
  for (const dependency of dependencies) await runPluginPlan(deps.plugins, dependency.plan);

  const presetJson = JSON.stringify(preset);
  const presetPath = await deps.installHubPipelinePreset(listing.id, record.version, presetJson);
  const imported = await deps.presets.importFromJson(presetJson);
  const presetId = isObject(imported) && typeof imported.id === 'string' ? imported.id : undefined;
  return { version: record.version, presetPath, presetId };
}

/**
 * Installs one listing by its kind. `version` is the version chosen on the
 * store page; none (or empty) means the listing's latest.
 */
export async function installListing(deps: HubInstallDeps, listing: HubListing, version?: string): Promise<InstallOutcome> {
  switch (listing.kind) {
    case 'effect':
    case 'engine':
      return installPlugin(deps, listing, version);
    case 'pipeline':
      return installPreset(deps, listing, version);
    default:
      throw new Error(MODEL_INSTALL_TEXT);
  }
}
