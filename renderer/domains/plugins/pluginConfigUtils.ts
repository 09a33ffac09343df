/** Plug-in values as screens store them: the parameters beside a few bookkeeping keys. */

import type { PluginParameter } from './pluginManager';

export const PLUGIN_CONFIG_META_KEYS: ReadonlySet<string> = new Set(['pluginId', 'pluginName', 'pluginKind', 'repoRoot']);

/** A copy without the bookkeeping keys. */
export function stripPluginConfigMeta(config: Record<string, unknown>): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(config)) if (!PLUGIN_CONFIG_META_KEYS.has(key)) out[key] = value;
  return out;
}

/** Parameter id -> default, for each parameter whose default is present and not null. */
export function defaultParamsFromManifest(parameters: readonly PluginParameter[] | undefined | null): Record<string, unknown> {
  const values: Record<string, unknown> = {};
  for (const parameter of parameters ?? []) {
    if (parameter.default !== undefined && parameter.default !== null) values[parameter.id] = parameter.default;
  }
  return values;
}
