/**
 * Plugs the model library into the processing screens' pickers: display
 * names of model files, the installed marketplace variants, and the runtime
 * folder's files with their probed scales.
 */

import { configureModelDisplayName, configureModelSources } from './modelCatalog';
import { bundledModelProbeCache, bundledModelState } from './bundledModels';
import { bundledModelCacheState, startBundledModelProbeWarmup } from './bundledModelProbeCache';
import { modelDownloadService } from './modelDownloadService';
import { configureEngineCatalogLookup } from './customModelRuntimeGuidance';
import { resolveModelDisplayName } from './displayNames';
import { getEngineEntry, getRequiredPackagesForBackend, getRequiredUpstreamRepos } from '../../shared/engineRuntimeCatalog';
import { createStore } from '../../utils/createStore';

/** Whether the model library's sources are in place (done once per page). */
const installation = createStore({ installed: false });

export function installModelLibrary(): void {
  if (installation.get().installed) return;
  installation.update({ installed: true });
  configureModelDisplayName((file, engineBase) => resolveModelDisplayName(file, engineBase));
  installEngineRuntimeCatalog();

  const marketplaceModels = (_operation: string, engineBase: string) => modelDownloadService.getInstalledModelsForEngine(engineBase);
  configureModelSources({ marketplaceModels });
  // Each change of the installed variants redraws the pickers.
  modelDownloadService.subscribe(() => configureModelSources({ marketplaceModels }));
  void modelDownloadService.init();

  bundledModelState.update(bundledModelCacheState.get());
  bundledModelCacheState.subscribe((snapshot) => bundledModelState.update(snapshot));
  bundledModelProbeCache.setWarmUp(() => void startBundledModelProbeWarmup());
}

/** The engine runtime catalog behind the backend lists, the runtime filters and the import guidance. */
export function installEngineRuntimeCatalog(): void {
  configureModelSources({
    engineBackends: (engine) => getEngineEntry(engine)?.supportedBackends,
    engineDescription: (engineBase) => getEngineEntry(engineBase)?.description,
    enginePackages: (engineBase, backend) => getRequiredPackagesForBackend(engineBase, backend),
    // Upstream repositories are installed as the packages "upstream-repo-<id>".
    engineUpstreamPackages: (engineBase) => getRequiredUpstreamRepos(engineBase).map((repo) => `upstream-repo-${repo}`),
  });
  configureEngineCatalogLookup((engine) => getEngineEntry(engine));
}
