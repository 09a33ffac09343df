/**
 * Plugs the model library into the processing screens' pickers: display
 * names of model files, the installed marketplace variants, and the runtime
 * folder's files with their probed scales.
 */

import { configureModelDisplayName, configureModelSources } from '../processing/taskForm/sources/modelCatalog';
import { bundledModelProbeCache } from '../processing/taskForm/sources/bundledModels';
import { getBundledModelCacheSnapshot, startBundledModelProbeWarmup, subscribeBundledModelCache } from '../../services/bundledModelProbeCache';
import { modelDownloadService } from '../../services/modelDownloadService';
import { resolveModelDisplayName } from '../../utils/displayNames';

let installed = false;

export function installModelLibrary(): void {
  if (installed) return;
  installed = true;
  configureModelDisplayName((file, engineBase) => resolveModelDisplayName(file, engineBase));

  const marketplaceModels = (_operation: string, engineBase: string) => modelDownloadService.getInstalledModelsForEngine(engineBase);
  configureModelSources({ marketplaceModels });
  // Each change of the installed variants redraws the pickers.
  modelDownloadService.subscribe(() => configureModelSources({ marketplaceModels }));
  void modelDownloadService.init();

  bundledModelProbeCache.publish(getBundledModelCacheSnapshot());
  subscribeBundledModelCache((snapshot) => bundledModelProbeCache.publish(snapshot));
  bundledModelProbeCache.setWarmUp(() => void startBundledModelProbeWarmup());
}
