/** The model tab's lists and how the dialog's engine, backend, model and multiplier stay valid against them. */

import { splitBackendSuffix } from '../engineIds';
import { filterBackendsByRuntime, getBackendsForEngine, type BackendOption } from '../../../models/engineCompat';
import {
  engineBaseId,
  getAvailableModels,
  getDefaultRestorationModel,
  getModelSources,
  isAiOperation,
  isLikelyExternalModelValue,
  type CustomModelInfo,
  type ModelOption,
} from '../../../models/modelCatalog';
import { groupUpscalingOnnxModelOptions } from '../sources/onnxPrecision';

export interface ModelSourcesSnapshot {
  customModels: readonly CustomModelInfo[];
  bundledModelsByEngine: Readonly<Record<string, readonly string[]>>;
  bundledScalesByEngine: Readonly<Record<string, Readonly<Record<string, readonly string[]>>>>;
}

export const EMPTY_MODEL_SOURCES: ModelSourcesSnapshot = { customModels: [], bundledModelsByEngine: {}, bundledScalesByEngine: {} };

/** The engine's backends (narrowed to its community backends when it has any), kept when the runtime provides them. */
export function backendListFor(engine: string, cloud: boolean, installed: readonly string[] | null): BackendOption[] {
  if (!engine) return [];
  let backends = getBackendsForEngine(engine, cloud);
  const community = getModelSources().communityBackendsByEngine(engine);
  if (community && community.length > 0) {
    const named = backends.filter((option) => community.includes(option.value));
    if (named.length > 0) backends = named;
  }
  return filterBackendsByRuntime(backends, installed, cloud);
}

/** The backend to switch to when the current one is not offered, else nothing. */
export function correctedBackend(engine: string, backend: string, list: readonly BackendOption[]): string | null {
  if (!engine || list.length === 0 || list.some((option) => option.value === backend)) return null;
  return list[0]!.value;
}

export function modelListFor(operation: string, engine: string, backend: string, sources: ModelSourcesSnapshot): ModelOption[] {
  return getAvailableModels(operation, engine, backend, sources.customModels, sources.bundledModelsByEngine, sources.bundledScalesByEngine);
}

/** The model to switch to when the current one is not valid for the list, else nothing. */
export function correctedModel(operation: string, model: string, list: readonly ModelOption[]): string | null {
  if (!isAiOperation(operation)) return null;
  const external = isLikelyExternalModelValue(model);
  if (list.length === 0) return model !== '' && !external ? '' : null;
  if (!model) return list[0]!.value;
  if (!external && !list.some((option) => option.value === model)) return list[0]!.value;
  return null;
}

const fileNameOf = (path: string) => path.split(/[\\/]/).pop() ?? path;

/** The options shown: grouped by ONNX precision for upscaling and restoration, with a current external file first. */
export function displayedModelOptions(operation: string, engine: string, model: string, list: readonly ModelOption[]): ModelOption[] {
  const grouped = operation === 'upscaling' || operation === 'restoration' ? groupUpscalingOnnxModelOptions(list, engineBaseId(engine)) : [...list];
  if (model && isLikelyExternalModelValue(model) && !list.some((option) => option.value === model)) {
    return [{ value: model, label: `${fileNameOf(model)} (Current)` }, ...grouped];
  }
  return grouped;
}

export function correctedMultiplier(multiplier: number, supported: readonly number[]): number | null {
  if (supported.length === 0 || supported.includes(multiplier)) return null;
  return supported[0]!;
}

export interface EngineChange {
  engine: string;
  backend: string;
  model: string;
}

/** A new interpolation or upscaling algorithm: a backend it offers, and its first model (listed with the backend as it was). */
export function changeAlgorithm(
  operation: string,
  engine: string,
  previousBackend: string,
  cloud: boolean,
  installed: readonly string[] | null,
  sources: ModelSourcesSnapshot,
): EngineChange {
  const backends = backendListFor(engine, cloud, installed);
  const backend = correctedBackend(engine, previousBackend, backends) ?? previousBackend;
  const model = modelListFor(operation, engine, previousBackend, sources)[0]?.value ?? '';
  return { engine, backend, model };
}

/** A new restoration engine, possibly given with a backend suffix. */
export function changeRestorationEngine(
  value: string,
  previousBackend: string,
  cloud: boolean,
  installed: readonly string[] | null,
  sources: ModelSourcesSnapshot,
): EngineChange {
  const { engine, backend: suffix } = splitBackendSuffix(value);
  const backends = backendListFor(engine, cloud, installed);
  const offered = (id: string | undefined) => id !== undefined && backends.some((option) => option.value === id);
  const backend = offered(suffix) ? suffix! : offered(previousBackend) ? previousBackend : (backends[0]?.value ?? previousBackend);
  const model =
    getModelSources().communityModelsByEngine(engine)[0]?.value ??
    modelListFor('restoration', engine, previousBackend, sources)[0]?.value ??
    getDefaultRestorationModel(engine);
  return { engine, backend, model };
}
