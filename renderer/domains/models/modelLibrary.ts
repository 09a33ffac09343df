/**
 * Plugs the model library into the processing screens' pickers: display
 * names of model files, and (as they become known) the custom, marketplace
 * and runtime-folder models.
 */

import { configureModelDisplayName } from '../processing/taskForm/sources/modelCatalog';
import { resolveModelDisplayName } from '../../utils/displayNames';

let installed = false;

export function installModelLibrary(): void {
  if (installed) return;
  installed = true;
  configureModelDisplayName((file, engineBase) => resolveModelDisplayName(file, engineBase));
}
