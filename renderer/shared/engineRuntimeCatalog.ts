/**
 * The engine runtime catalog: which engines the interface offers, the backends each runs on, the
 * default backend per platform, the runtime packages and upstream repositories each needs. The
 * document is the back end's own (src/shared/engine_runtime_catalog.json), compiled into both.
 */

import document from '../../src/shared/engine_runtime_catalog.json';

export type ExecutionMode = 'vsmlrt' | 'native-torch' | 'hybrid' | 'external-binary' | 'glsl';

export interface RuntimePythonDependencyPin {
  packageName: string;
  version: string;
  importName?: string;
  extraIndexUrl?: string;
  pythonRequires?: string;
}

export interface UpstreamRepoRuntimeEntry {
  repoId: string;
  label: string;
  requiredPythonDependencies: RuntimePythonDependencyPin[];
}

export interface EngineRuntimeEntry {
  engineId: string;
  operation: 'interpolation' | 'upscaling' | 'restoration' | 'effects';
  label: string;
  description?: string;
  supportedBackends: string[];
  defaultBackendByPlatform: Partial<Record<'windows' | 'macos' | 'linux', string>>;
  requiredPackagesByBackend: Record<string, string[]>;
  requiredUpstreamRepos: string[];
  requiredPythonModules: string[];
  executionMode: ExecutionMode;
  supportsOnnx: boolean;
  supportsPytorch: boolean;
  fallbackOrder: string[];
}

export interface EngineRuntimeCatalog {
  version: number;
  pythonRuntimeVersion?: string;
  upstreamRepos?: UpstreamRepoRuntimeEntry[];
  engines: EngineRuntimeEntry[];
}

const CATALOG = document as EngineRuntimeCatalog;

export function getEngineRuntimeCatalog(): EngineRuntimeCatalog {
  return CATALOG;
}

export function getEngineEntry(engineId: string): EngineRuntimeEntry | undefined {
  return CATALOG.engines.find((e) => e.engineId === engineId);
}

export function getEnginesByOperation(operation: string): EngineRuntimeEntry[] {
  return CATALOG.engines.filter((e) => e.operation === operation);
}

export function getSupportedBackends(engineId: string): string[] {
  return getEngineEntry(engineId)?.supportedBackends ?? [];
}

export function getRequiredPackagesForBackend(engineId: string, backend: string): string[] {
  const packages = getEngineEntry(engineId)?.requiredPackagesByBackend;
  return packages && Object.prototype.hasOwnProperty.call(packages, backend) ? packages[backend]! : [];
}

export function getRequiredUpstreamRepos(engineId: string): string[] {
  return getEngineEntry(engineId)?.requiredUpstreamRepos ?? [];
}

export function getDefaultBackend(engineId: string, platform: string): string | undefined {
  const defaults = getEngineEntry(engineId)?.defaultBackendByPlatform as Record<string, string> | undefined;
  return defaults && Object.prototype.hasOwnProperty.call(defaults, platform) ? defaults[platform] : undefined;
}

export function getUpstreamRepoEntry(repoId: string): UpstreamRepoRuntimeEntry | undefined {
  return CATALOG.upstreamRepos?.find((r) => r.repoId === repoId);
}
