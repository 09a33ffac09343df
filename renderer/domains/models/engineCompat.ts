/**
 * Which engines and backends this machine can run (hardware) and which the
 * installed runtime packages provide. In cloud mode everything is offered.
 */

import { getSettings } from '../settings/settingsStore';
import { BACKEND_LABELS } from './displayNames';
import { getGpuState, isWindowsPlatform, type GpuState } from '../gpu/gpuStore';
import { engineBaseId, getModelSources } from './modelCatalog';

export interface BackendOption {
  value: string;
  label: string;
}

export const INFERENCE_BACKEND_IDS = [
  'cpu',
  'ort-coreml',
  'ncnn',
  'dml',
  'trt',
  'trt-rtx',
  'ort-cuda',
  'ov-gpu',
  'ov-cpu',
  'migx',
  'pytorch',
  'pytorch-cuda',
] as const;

/** Backend suffixes of engine values, in the order they are tried. */
export const BACKEND_SUFFIXES = [
  'pytorch-cuda',
  'ort-coreml',
  'ort-cuda',
  'trt-rtx',
  'ov-gpu',
  'ov-cpu',
  'coreml',
  'ncnn',
  'dml',
  'trt',
  'migx',
  'cpu',
  'pytorch',
] as const;

const TENSORRT_ONLY_ENGINES = ['dpir', 'scunet', 'anime-video'];

const FIXED_ENGINE_BACKENDS: Record<string, readonly string[]> = {
  dpir: ['trt', 'trt-rtx', 'dml'],
  scunet: ['trt', 'trt-rtx'],
  'anime-video': ['ncnn', 'dml', 'trt', 'trt-rtx'],
};

const BACKEND_REQUIRED_PACKAGES: Record<string, readonly string[]> = {
  cpu: [],
  pytorch: ['pytorch'],
  'pytorch-cuda': ['pytorch'],
  ncnn: ['ncnn'],
  dml: ['onnx-runtime'],
  'ort-cuda': ['onnx-runtime'],
  'ort-coreml': ['onnx-runtime'],
  'ov-gpu': ['onnx-runtime'],
  'ov-cpu': ['onnx-runtime'],
  migx: ['onnx-runtime'],
  trt: ['tensorrt', 'onnx-runtime'],
  'trt-rtx': ['tensorrt', 'onnx-runtime'],
};

/** The backends that need a runtime package, in the standard order. */
export function backendsNeedingPackage(packageId: string): string[] {
  return INFERENCE_BACKEND_IDS.filter((backend) => BACKEND_REQUIRED_PACKAGES[backend]?.includes(packageId));
}

/** What a backend needs of the machine beyond its packages ("an NVIDIA GPU"), or null. */
export function hardwareNeedOf(backend: string): string | null {
  const key = backend.toLowerCase();
  if (key.includes('trt') || key.includes('cuda') || TENSORRT_ONLY_ENGINES.includes(key)) return 'an NVIDIA GPU';
  if (key.includes('coreml')) return 'Apple silicon';
  if (key.includes('dml') || key.includes('directml')) return 'Windows';
  if (key.includes('migx') || key.includes('migraphx')) return 'an AMD GPU';
  if (key.includes('ov-gpu')) return 'an Intel GPU';
  return null;
}

/** Whether the hardware can run a backend, engine or engine-backend value. */
export function isEngineSupported(value: string, gpu: GpuState = getGpuState(), windows = isWindowsPlatform()): boolean {
  const key = value.toLowerCase();
  if (key.includes('trt')) return gpu.hasNVIDIA;
  if (TENSORRT_ONLY_ENGINES.includes(key)) return gpu.hasNVIDIA;
  if (key.includes('cuda')) return gpu.hasNVIDIA;
  if (key.includes('coreml')) return gpu.isAppleSilicon;
  if (key.includes('dml') || key.includes('directml')) return windows;
  if (key.includes('migx') || key.includes('migraphx')) return gpu.hasAMD;
  if (key.includes('ov-gpu')) return gpu.hasIntel;
  return true;
}

/** All options in cloud mode or with unsupported engines shown; otherwise those the hardware runs. */
export function filterEngines<T extends { value: string }>(options: readonly T[], cloud: boolean): T[] {
  if (cloud || getSettings().showUnsupportedEngines) return [...options];
  return options.filter((option) => isEngineSupported(option.value));
}

function backendSetOf(engine: string): readonly string[] | undefined {
  const lookup = (value: string): readonly string[] | undefined => {
    if (Object.hasOwn(FIXED_ENGINE_BACKENDS, value)) return FIXED_ENGINE_BACKENDS[value];
    const listed = getModelSources().engineBackends(value);
    if (listed && listed.length > 0) return value === 'rife' ? listed.filter((backend) => backend !== 'ncnn') : listed;
    return undefined;
  };
  return lookup(engine) ?? lookup(engineBaseId(engine));
}

export function backendLabel(backend: string): string {
  return Object.hasOwn(BACKEND_LABELS, backend) ? BACKEND_LABELS[backend]! : backend;
}

/** The engine's backends in the standard order (all twelve for an engine without a known set), filtered by hardware. */
export function getBackendsForEngine(engine: string, cloud: boolean): BackendOption[] {
  const set = backendSetOf(engine);
  const ids = INFERENCE_BACKEND_IDS.filter((id) => !set || set.includes(id));
  return filterEngines(
    ids.map((value) => ({ value, label: backendLabel(value) })),
    cloud,
  );
}

const developmentBuild = (): boolean => Boolean(import.meta.env?.DEV);

/** Whether the installed packages provide a backend (and the engine's own packages on it); unknown packages count as provided. */
export function isBackendAvailableForRuntime(
  backend: string,
  installed: readonly string[] | null,
  cloud: boolean,
  development = developmentBuild(),
  engineBase?: string,
): boolean {
  if (cloud || development || installed === null) return true;
  const required = [
    ...(Object.hasOwn(BACKEND_REQUIRED_PACKAGES, backend) ? BACKEND_REQUIRED_PACKAGES[backend]! : []),
    ...(engineBase ? getModelSources().enginePackages(engineBase, backend) : []),
  ];
  return required.every((id) => installed.includes(id));
}

export function filterBackendsByRuntime<T extends { value: string }>(
  options: readonly T[],
  installed: readonly string[] | null,
  cloud: boolean,
  development = developmentBuild(),
): T[] {
  return options.filter((option) => isBackendAvailableForRuntime(option.value, installed, cloud, development));
}

/** The backend an engine value names at its end, and the engine without it. */
export function splitExplicitBackend(value: string): { base: string; backend?: string } {
  const byLength = [...INFERENCE_BACKEND_IDS].sort((a, b) => b.length - a.length);
  for (const backend of byLength) {
    if (value.endsWith(`-${backend}`)) return { base: value.slice(0, -(backend.length + 1)), backend };
  }
  return { base: value };
}

/** Whether an engine can run with what is installed: its upstream repositories, then its named backend or any of its backends. */
export function isEngineAvailableForRuntime(
  engine: string,
  installed: readonly string[] | null,
  cloud: boolean,
  relaxUpstream = false,
  development = developmentBuild(),
): boolean {
  if (cloud || installed === null) return true;
  const { base, backend } = splitExplicitBackend(engine);
  if (!relaxUpstream && !getModelSources().engineUpstreamPackages(base).every((id) => installed.includes(id))) return false;
  if (backend) return isBackendAvailableForRuntime(backend, installed, cloud, development, base);
  return getBackendsForEngine(engine, cloud).some((option) => isBackendAvailableForRuntime(option.value, installed, cloud, development, base));
}

export function filterEngineOptionsByRuntime<T extends { value: string }>(
  options: readonly T[],
  installed: readonly string[] | null,
  cloud: boolean,
  relaxUpstream = false,
  development = developmentBuild(),
): T[] {
  return options.filter((option) => isEngineAvailableForRuntime(option.value, installed, cloud, relaxUpstream, development));
}
