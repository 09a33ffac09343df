/**
 * The services the hub page acts through: the catalog, the plug-in installer,
 * the preset import and the back end's hub commands. Tests hand the page
 * their own. The page follows the installed plug-ins and the saved presets
 * through their stores.
 */

import { checkHubDependencies, installHubPipelinePreset, readPluginFiles } from '../../frontendCommandBridge';
import { hubService } from './hubService';
import type { HubGitHubRepoData, HubHuggingFaceModelData } from './hubTypes';
import { pipelinePresetManager } from './pipelinePresetManager';
import { pluginManager } from '../plugins/pluginManager';
import type { HubCatalog, HubDependencyAnswer, HubListing, HubPluginInstaller, HubPreset, HubPresetStore } from './hubPageTypes';

export interface HubPageCatalog extends HubCatalog {
  syncDynamicModelCatalog(): Promise<void>;
  /** False when the last listing answer is the saved copy because the hub could not be reached. */
  lastListingsReached?(): boolean;
  getGithubListingData(listing: HubListing): Promise<HubGitHubRepoData | null>;
  getHuggingFaceListingData(listing: HubListing): Promise<HubHuggingFaceModelData | null>;
  submitEffectListing: typeof hubService.submitEffectListing;
  submitEngineListing: typeof hubService.submitEngineListing;
  submitPipelineListing(slug: string, title: string, summary: string, tags: string[], preset: HubPreset): Promise<unknown>;
}

export interface HubPageServices {
  catalog: HubPageCatalog;
  plugins: HubPluginInstaller;
  presets: HubPresetStore;
  checkHubDependencies(requiredPluginIds: string[], requiredModelFilenames: string[]): Promise<HubDependencyAnswer>;
  installHubPipelinePreset(listingId: string, version: string, presetJson: string): Promise<string>;
  readPluginFiles(pluginId: string): Promise<Record<string, string>>;
}

export const hubPageServices: HubPageServices = {
  catalog: hubService,
  plugins: pluginManager,
  presets: pipelinePresetManager,
  checkHubDependencies,
  installHubPipelinePreset,
  readPluginFiles,
};
