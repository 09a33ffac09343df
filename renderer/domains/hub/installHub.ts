/**
 * Sets the hub up in the running page: the plug-in manager's update check
 * reads the catalog service, and the task form's pickers and the display
 * names read the built-in community catalog.
 */

import { pluginManager } from '../plugins/pluginManager';
import { configureModelSources } from '../models/modelCatalog';
import { configureDisplayNameSources } from '../models/displayNames';
import { getCommunityBackendsByEngine, getCommunityEngines, getCommunityModelsByEngine, type CommunityOperation } from './communityCatalog';
import { hubService } from './hubService';
import { createStore } from '../../utils/createStore';

/** Whether the hub's sources are in place (done once per page). */
const installation = createStore({ installed: false });

export function installHub(): void {
  if (installation.get().installed) return;
  installation.update({ installed: true });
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
