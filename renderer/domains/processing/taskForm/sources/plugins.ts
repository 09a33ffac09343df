/** Installed processing plug-ins and their manifests' parameters, from the shared plug-in manager. */

export { pluginManager, type PluginInfo, type PluginManifest, type PluginParameter, type PluginParameterType } from '../../../plugins/pluginManager';
export { defaultParamsFromManifest } from '../../../plugins/pluginConfigUtils';
