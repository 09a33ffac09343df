/**
 * The one shared plug-in manager: the last list of installed plug-ins the back
 * end answered, the plug-in commands, hub installs with their record in web
 * storage, and the update check against the hub's published listings.
 */

import {
  getPluginsDirectory as getPluginsDirectoryCommand,
  installHubPlugin,
  installHubPluginInline,
  installPlugin as installPluginCommand,
  invokeCommand,
  isDesktopShell,
  removePlugin as removePluginCommand,
  validatePluginParameters as validatePluginParametersCommand,
} from '../../frontendCommandBridge';
import { createStore } from '../../utils/createStore';

export type PluginParameterType = 'float' | 'int' | 'bool' | 'enum' | 'string';

export interface PluginParameter {
  id: string;
  type: PluginParameterType | (string & {});
  label?: string;
  min?: number | null;
  max?: number | null;
  default?: unknown;
  options?: string[] | null;
  required?: boolean;
}

export interface PluginRepoConfig {
  repo_root?: string | null;
  entry_module?: string | null;
  required_checkpoints: string[];
  allow_user_override: boolean;
  allowed_override_roots: string[];
}

export interface PluginManifest {
  schema_version?: number;
  id: string;
  name?: string;
  /** "effect" when the manifest names none. */
  kind?: 'effect' | 'inference' | (string & {});
  version?: string;
  author?: string;
  description?: string;
  category?: string;
  inputs?: Array<{ id: string; type: string }>;
  outputs?: Array<{ id: string; type: string }>;
  parameters?: PluginParameter[];
  script?: string;
  entry_script?: string;
  requirements?: string[];
  backends?: string[];
  repo?: PluginRepoConfig | null;
}

export interface PluginInfo {
  manifest: PluginManifest;
  path?: string;
  installed?: boolean;
}

export interface HubPluginMetadata {
  listingId: string;
  version: string;
  installedAt: number;
}

export interface PluginUpdate {
  pluginId: string;
  installedVersion: string;
  latestVersion: string;
}

/** What the update check needs of the hub catalog. */
export interface HubListingSource {
  listListings(filter: { kind: 'effect' | 'engine'; status: 'published'; limit: number }): Promise<Array<{ id: string; latestVersion?: string | null }>>;
}

export const HUB_PLUGIN_METADATA_KEY = 'tavro-hub-plugin-metadata';
export const UNRESOLVED_HUB_INSTALL_TEXT = 'Plugin install completed but plugin could not be resolved in local registry.';
const UPDATE_LISTING_LIMIT = 500;

function readHubMetadata(): Record<string, HubPluginMetadata> {
  try {
    const text = window.localStorage.getItem(HUB_PLUGIN_METADATA_KEY);
    const value: unknown = text === null ? null : JSON.parse(text);
    return value && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, HubPluginMetadata>) : {};
  } catch {
    return {};
  }
}

function writeHubMetadata(all: Record<string, HubPluginMetadata>): void {
  window.localStorage.setItem(HUB_PLUGIN_METADATA_KEY, JSON.stringify(all));
}

class PluginManager {
  /** The last list the back end answered; screens follow it with `useStore`. */
  readonly state = createStore<{ plugins: PluginInfo[] }>({ plugins: [] });
  private initialized = false;
  private hubCatalog: HubListingSource | null = null;

  /** The first call loads the list; later calls return at once. */
  async init(): Promise<void> {
    if (this.initialized) return;
    this.initialized = true;
    await this.refresh();
  }

  /** Reads the list again and tells the subscribers; a failure keeps the old list. */
  async refresh(): Promise<void> {
    // Outside the shell the list stays empty.
    if (!isDesktopShell) return;
    let plugins: PluginInfo[];
    try {
      const answer = (await invokeCommand('list_plugins')) as unknown as PluginInfo[];
      plugins = Array.isArray(answer) ? [...answer] : [];
    } catch (error) {
      console.error('[PluginManager] Failed to list plugins:', error);
      return;
    }
    this.state.update({ plugins });
  }

  getPlugins(): PluginInfo[] {
    return this.state.get().plugins;
  }

  getPlugin(id: string): PluginInfo | undefined {
    return this.getPlugins().find((plugin) => plugin.manifest.id === id);
  }

  async installPlugin(sourcePath: string): Promise<PluginInfo> {
    const installed = (await installPluginCommand(sourcePath)) as unknown as PluginInfo;
    await this.refresh();
    return installed;
  }

  async removePlugin(pluginId: string): Promise<void> {
    await removePluginCommand(pluginId);
    await this.refresh();
  }

  getPluginsDirectory(): Promise<string> {
    return getPluginsDirectoryCommand();
  }

  validatePluginParameters(pluginId: string, params: Record<string, unknown>): Promise<void> {
    return validatePluginParametersCommand(pluginId, params);
  }

  getHubMetadata(pluginId: string): HubPluginMetadata | undefined {
    return readHubMetadata()[pluginId];
  }

  async installFromHub(listingId: string, version: string, packageUrl: string, checksumSha256: string): Promise<PluginInfo> {
    const path = await installHubPlugin(listingId, version, packageUrl, checksumSha256);
    return this.recordHubInstall(path, listingId, version);
  }

  async installFromHubInline(
    listingId: string,
    version: string,
    manifest: Record<string, unknown>,
    files: Record<string, string>,
  ): Promise<PluginInfo> {
    const path = await installHubPluginInline(listingId, version, manifest, files);
    return this.recordHubInstall(path, listingId, version);
  }

  /** The hub catalog the update check reads; the hub's catalog service registers itself. */
  setHubCatalog(catalog: HubListingSource | null): void {
    this.hubCatalog = catalog;
  }

  /** Installed hub plug-ins whose listing's latest version differs from the recorded one. */
  async checkUpdates(): Promise<PluginUpdate[]> {
    await this.init();
    const metadata = readHubMetadata();
    const catalog = this.hubCatalog;
    if (!catalog) return [];
    const listings = new Map<string, { latestVersion?: string | null }>();
    for (const kind of ['effect', 'engine'] as const) {
      const answer = await catalog.listListings({ kind, status: 'published', limit: UPDATE_LISTING_LIMIT });
      for (const listing of answer) listings.set(listing.id, listing);
    }
    const updates: PluginUpdate[] = [];
    for (const plugin of this.getPlugins()) {
      const record = metadata[plugin.manifest.id];
      if (!record) continue;
      const listing = listings.get(record.listingId);
      if (!listing) continue;
      const latest = String(listing.latestVersion ?? '');
      if (latest !== record.version) updates.push({ pluginId: plugin.manifest.id, installedVersion: record.version, latestVersion: latest });
    }
    return updates;
  }

  private async recordHubInstall(path: string, listingId: string, version: string): Promise<PluginInfo> {
    await this.refresh();
    const resolved = this.getPlugins().find((plugin) => plugin.path === path);
    if (!resolved) throw new Error(UNRESOLVED_HUB_INSTALL_TEXT);
    const all = readHubMetadata();
    all[resolved.manifest.id] = { listingId, version, installedAt: Date.now() };
    writeHubMetadata(all);
    return resolved;
  }
}

export const pluginManager = new PluginManager();
export default pluginManager;
