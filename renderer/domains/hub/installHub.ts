/**
 * Sets the hub up in the running page: the plug-in manager's update check
 * reads the catalog service, and the task form's pickers and the display
 * names read the built-in community catalog.
 */

import { pluginManager } from '../plugins/pluginManager';
import { configureModelSources } from '../models/modelCatalog';
import { configureDisplayNameSources } from '../../utils/displayNames';
import { getCommunityBackendsByEngine, getCommunityEngines, getCommunityModelsByEngine, type CommunityOperation } from './communityCatalog';
import { hubService } from './hubService';

let installed = false;

export function installHub(): void {
  if (installed) return;
  installed = true;
  pluginManager.setHubCatalog(hubService);
  configureModelSources({
    communityEngines: (operation) => getCommunityEngines(operation as CommunityOperation),
    communityBackendsByEngine: (engine) => getCommunityBackendsByEngine(engine) ?? undefined,
    communityModelsByEngine: (engine) => getCommunityModelsByEngine(engine),
  });
  configureDisplayNameSources({
    communityEngines: (operation) => getCommunityEngines(operation),
    communityModelsByEngine: (engine) => getCommunityModelsByEngine(engine),
  });
}
