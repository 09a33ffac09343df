/** Installed processing plug-ins and their manifests' parameters. */

import { listPlugins } from '../../../../frontendCommandBridge';

export type PluginParameterType = 'float' | 'int' | 'bool' | 'enum' | 'string';

export interface PluginParameter {
  id: string;
  type: PluginParameterType | (string & {});
  label?: string;
  min?: number;
  max?: number;
  default?: unknown;
  options?: string[];
  required?: boolean;
}

export interface PluginManifest {
  id: string;
  name?: string;
  description?: string;
  category?: string;
  /** "effect" when the manifest names none. */
  kind?: 'effect' | 'inference' | (string & {});
  parameters?: PluginParameter[];
}

export interface PluginInfo {
  manifest: PluginManifest;
  path?: string;
  installed?: boolean;
}

type Listener = (plugins: readonly PluginInfo[]) => void;

let plugins: readonly PluginInfo[] = [];
let loading: Promise<void> | null = null;
const listeners = new Set<Listener>();

function publish(next: readonly PluginInfo[]): void {
  plugins = next;
  for (const listener of listeners) listener(plugins);
}

const isPluginInfo = (value: unknown): value is PluginInfo =>
  Boolean(value) && typeof value === 'object' && typeof (value as PluginInfo).manifest?.id === 'string';

export const pluginManager = {
  /** Loads the installed plug-ins once; a failure leaves the list empty. */
  init(): Promise<void> {
    loading ??= listPlugins()
      .then((answer: unknown) => publish(Array.isArray(answer) ? answer.filter(isPluginInfo) : []))
      .catch((error: unknown) => {
        console.warn('[PluginManager] Installed plug-ins unavailable:', error);
      });
    return loading;
  },
  getPlugins(): readonly PluginInfo[] {
    return plugins;
  },
  getPlugin(id: string): PluginInfo | undefined {
    return plugins.find((plugin) => plugin.manifest.id === id);
  },
  subscribe(listener: Listener): () => void {
    listeners.add(listener);
    return () => {
      listeners.delete(listener);
    };
  },
  /** Replaces the list (the plug-in screens call this after installing or removing one). */
  setPlugins(next: readonly PluginInfo[]): void {
    publish(next);
  },
  reset(): void {
    loading = null;
    publish([]);
  },
};

/** Parameter id -> default, for each parameter that has a default. */
export function defaultParamsFromManifest(parameters: readonly PluginParameter[] | undefined): Record<string, unknown> {
  const values: Record<string, unknown> = {};
  for (const parameter of parameters ?? []) {
    if (parameter.default !== undefined) values[parameter.id] = parameter.default;
  }
  return values;
}
