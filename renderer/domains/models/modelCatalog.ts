/**
 * Engines and models offered for interpolation, upscaling and restoration.
 *
 * The built-in tables hold what the processing screens need to work on their
 * own; the model library (marketplace, custom models, the runtime's own model
 * files, community engines) plugs its lists in through `configureModelSources`.
 */

import {
  catalogModels,
  INTERPOLATION_ENGINE_CATALOG,
  INTERPOLATION_MODELS_BY_ENGINE,
  RESTORATION_ENGINE_CATALOG,
  RESTORATION_MODELS_BY_ENGINE,
  scaleMarksOf,
  UPSCALING_ENGINE_CATALOG,
  UPSCALING_MODELS_BY_ENGINE,
} from './modelOptionCatalogs';
import { createStore } from '../../utils/createStore';

export type AiOperation = 'interpolation' | 'upscaling' | 'restoration';

export interface EngineOption {
  value: string;
  label: string;
  description?: string;
}

export interface ModelOption {
  value: string;
  label: string;
  description?: string;
  recommended?: boolean;
  /** Texts such as "2x". */
  supportedScales?: string[];
}

export interface CustomModelInfo {
  filename: string;
  path: string;
  fileType?: string;
  size?: number;
  isClassified: boolean;
  classification?: { operationType: string; engine: string; compatibleBackends?: string[] };
}

interface EngineModels {
  label: string;
  /** Whole-number upscaling factors the engine supports. */
  scales?: readonly number[];
}

const tableOf = (catalog: readonly EngineOption[], scales: Readonly<Record<string, readonly number[]>> = {}) =>
  Object.fromEntries(catalog.map(({ value, label }) => [value, { label, ...(scales[value] ? { scales: scales[value] } : {}) }])) as Record<
    string,
    EngineModels
  >;

/** Interpolation engines in display order. */
export const INTERPOLATION_ENGINES: Readonly<Record<string, EngineModels>> = tableOf(INTERPOLATION_ENGINE_CATALOG);

/** Upscaling engines with the whole-number factors they support. */
export const UPSCALING_ENGINES: Readonly<Record<string, EngineModels>> = tableOf(UPSCALING_ENGINE_CATALOG, {
  shufflecugan: [2, 3, 4],
  esrgan: [2, 3, 4],
  cugan: [2, 3, 4],
  span: [2, 4],
  safmn: [2, 4],
  apisr: [2, 4],
  aniscale: [2, 4],
  animejanai: [1, 2, 4],
  animesr: [2, 4],
  anime4k: [2, 4],
  swinir: [2, 4],
  hggt: [4],
  miavsr: [4],
  waifu2x: [2],
  realbasicvsr: [4],
  basicvsrpp: [4],
  ftvsr: [4],
});

export const INTERPOLATION_ALGORITHM_OPTIONS: readonly EngineOption[] = INTERPOLATION_ENGINE_CATALOG.map(({ value, label }) => ({ value, label }));
export const UPSCALING_ALGORITHM_OPTIONS: readonly EngineOption[] = UPSCALING_ENGINE_CATALOG.map(({ value, label }) => ({ value, label }));
export const RESTORATION_ALGORITHM_OPTIONS: readonly EngineOption[] = RESTORATION_ENGINE_CATALOG.map(({ value, label }) => ({ value, label }));

/** What the model library adds to the built-in tables. */
export interface ModelSources {
  /** Installed marketplace model files of an operation's engine (base id). */
  marketplaceModels: (operation: AiOperation, engineBase: string) => readonly ModelOption[];
  /** Catalog models beyond the built-in tables, per operation and base engine. */
  catalogModels: (operation: AiOperation, engineBase: string) => readonly ModelOption[] | undefined;
  communityEngines: (operation: AiOperation | 'restoration') => readonly EngineOption[];
  communityBackendsByEngine: (engine: string) => readonly string[] | undefined;
  communityModelsByEngine: (engine: string) => readonly ModelOption[];
  /** Descriptions of the engine runtime catalog, by base id. */
  engineDescription: (engineBase: string) => string | undefined;
  /** Backends the engine runtime catalog lists for an engine value. */
  engineBackends: (engine: string) => readonly string[] | undefined;
  /** Runtime packages the catalog lists for an engine (base id) on one backend. */
  enginePackages: (engineBase: string, backend: string) => readonly string[];
  /** Runtime package ids of the upstream repositories an engine (base id) needs. */
  engineUpstreamPackages: (engineBase: string) => readonly string[];
}

const NO_SOURCES: ModelSources = {
  marketplaceModels: () => [],
  catalogModels: () => undefined,
  communityEngines: () => [],
  communityBackendsByEngine: () => undefined,
  communityModelsByEngine: () => [],
  engineDescription: () => undefined,
  engineBackends: () => undefined,
  enginePackages: () => [],
  engineUpstreamPackages: () => [],
};

/** The model library's lists; screens that show models follow the store and redraw. */
export const modelSourcesState = createStore<{ sources: ModelSources }>({ sources: NO_SOURCES });

/** Puts the model library's lists in place. */
export function configureModelSources(partial: Partial<ModelSources>): void {
  modelSourcesState.update({ sources: { ...getModelSources(), ...partial } });
}

export function resetModelSources(): void {
  modelSourcesState.update({ sources: NO_SOURCES });
}

export function getModelSources(): ModelSources {
  return modelSourcesState.get().sources;
}

/** An engine id up to its first "-". */
export function engineBaseId(engine: string | null | undefined): string {
  const text = engine ?? '';
  const dash = text.indexOf('-');
  return dash === -1 ? text : text.slice(0, dash);
}

export function getInterpolationModelsForEngine(engine: string): ModelOption[] {
  const base = engineBaseId(engine);
  return [...(getModelSources().catalogModels('interpolation', base) ?? catalogModels(INTERPOLATION_MODELS_BY_ENGINE, base))];
}

export function getUpscalingModelsForEngine(engine: string): ModelOption[] {
  const base = engineBaseId(engine);
  return [...(getModelSources().catalogModels('upscaling', base) ?? catalogModels(UPSCALING_MODELS_BY_ENGINE, base))];
}

/** The scales an upscaling engine supports, as "2x" texts; empty for an unknown engine. */
export function getUpscalingScalesForEngine(engine: string): string[] {
  const entry = UPSCALING_ENGINES[engineBaseId(engine)];
  return entry?.scales?.map((factor) => `${factor}x`) ?? [];
}

export function getSupportedMultipliers(_engine?: string): number[] {
  return [2, 4, 8];
}

export function getRestorationEngineOptions(): EngineOption[] {
  return RESTORATION_ENGINE_CATALOG.map((option) => ({ ...option }));
}

/** "dpir-dml" counts as dpir; the DirectML and NCNN forms of anime-video as anime-video. */
function restorationEngineKey(engine: string): string {
  const key = (engine ?? '').trim().toLowerCase();
  if (key === 'dpir-dml') return 'dpir';
  if (key === 'anime-video-dml' || key === 'anime-video-ncnn') return 'anime-video';
  return key;
}

export function getRestorationModelsForEngine(engine: string): ModelOption[] {
  const key = restorationEngineKey(engine);
  const fromLibrary = getModelSources().catalogModels('restoration', key);
  if (fromLibrary) return [...fromLibrary];
  return catalogModels(RESTORATION_MODELS_BY_ENGINE, key);
}

export function getRestorationModelsForEditor(engine: string): string[] {
  return getRestorationModelsForEngine(engine).map((option) => option.value);
}

export function getDefaultRestorationModel(engine: string): string {
  const models = getRestorationModelsForEngine(engine);
  return (models.find((option) => option.recommended) ?? models[0])?.value ?? '';
}

export function algorithmOptionsFor(operation: AiOperation): readonly EngineOption[] {
  if (operation === 'interpolation') return INTERPOLATION_ALGORITHM_OPTIONS;
  if (operation === 'upscaling') return UPSCALING_ALGORITHM_OPTIONS;
  return RESTORATION_ALGORITHM_OPTIONS;
}

export function catalogModelsFor(operation: AiOperation, engine: string): ModelOption[] {
  if (operation === 'interpolation') return getInterpolationModelsForEngine(engine);
  if (operation === 'upscaling') return getUpscalingModelsForEngine(engine);
  return getRestorationModelsForEngine(engine);
}

/** Gives each option the description of its base id when the lookup has one, else keeps its own. */
export function enrichEngineOptionsWithDescriptions(
  options: readonly EngineOption[],
  lookup: (base: string) => string | undefined = getModelSources().engineDescription,
): EngineOption[] {
  return options.map((option) => {
    const description = lookup(engineBaseId(option.value));
    return description ? { ...option, description } : { ...option };
  });
}

const EXTERNAL_MODEL_ENDING = /\.(onnx|pth|pt|ckpt|safetensors)$/i;

/** A model value that names a file (a path or a model file name) rather than a catalog id. */
export function isLikelyExternalModelValue(value: string | null | undefined): boolean {
  if (!value) return false;
  return /[\\/]/.test(value) || EXTERNAL_MODEL_ENDING.test(value);
}

export function isAiOperation(type: unknown): type is AiOperation {
  return type === 'interpolation' || type === 'upscaling' || type === 'restoration';
}

const fileNameOf = (path: string) => path.split(/[\\/]/).pop() ?? path;

function customModelMatches(model: CustomModelInfo, operation: AiOperation, engine: string, backend: string): boolean {
  const classification = model.classification;
  if (!model.isClassified || !classification) return false;
  if (classification.operationType !== operation) return false;
  if (engineBaseId(classification.engine) !== engineBaseId(engine)) return false;
  const backends = classification.compatibleBackends;
  return !backends || backends.length === 0 || !backend || backends.includes(backend);
}

/**
 * The models offered for an engine: installed marketplace models, the
 * runtime's own model files, matching custom models, then the catalog models
 * (the community catalog's when it has the engine); each value once, the
 * first source winning.
 */
export function getAvailableModels(
  operationType: string,
  engine: string,
  backend: string,
  customModels: readonly CustomModelInfo[],
  bundledModelsByEngine: Readonly<Record<string, readonly string[]>>,
  bundledScalesByEngine: Readonly<Record<string, Readonly<Record<string, readonly string[]>>>>,
): ModelOption[] {
  if (!isAiOperation(operationType) || !engine) return [];
  const base = engineBaseId(engine);
  const upscaling = operationType === 'upscaling';
  const withMarks = (option: ModelOption, text: string): ModelOption => {
    const marks = scaleMarksOf(text);
    return marks.length > 0 ? { ...option, supportedScales: marks } : option;
  };

  const offered: ModelOption[] = getModelSources()
    .marketplaceModels(operationType, base)
    .map((option) => (upscaling ? withMarks({ ...option }, `${option.value} ${option.label}`) : { ...option }));

  const scales = bundledScalesByEngine[base] ?? {};
  for (const file of bundledModelsByEngine[base] ?? []) {
    const option: ModelOption = { value: file, label: `${modelDisplayName(file, base)} (Bundled)` };
    const probed = Object.hasOwn(scales, file) ? scales[file] : undefined;
    offered.push(probed && probed.length > 0 ? { ...option, supportedScales: [...probed] } : withMarks(option, fileNameOf(file)));
  }

  for (const model of customModels) {
    if (!customModelMatches(model, operationType, engine, backend)) continue;
    const option: ModelOption = { value: model.path, label: `${modelDisplayName(model.filename, base)} (Custom)` };
    offered.push(upscaling ? withMarks(option, model.filename) : option);
  }

  const community = getModelSources().communityModelsByEngine(engine);
  offered.push(...(community.length > 0 ? community : catalogModelsFor(operationType, engine)));
  const seen = new Set<string>();
  return offered.filter((option) => {
    if (seen.has(option.value)) return false;
    seen.add(option.value);
    return true;
  });
}

/** The display-name function of the picker labels: the file name until the application configures its own. */
const labelling = createStore<{ modelDisplayName: (file: string, engineBase: string) => string }>({ modelDisplayName: (file) => fileNameOf(file) });
const modelDisplayName = (file: string, engineBase: string) => labelling.get().modelDisplayName(file, engineBase);

/** The display-name function the picker labels use (the application's own once it is configured). */
export function configureModelDisplayName(name: (file: string, engineBase: string) => string): void {
  labelling.update({ modelDisplayName: name });
}

/** Gives the display names (engine and model labels) these catalogs and the model library's community lists. */
export function provideCatalogDisplayNames(configure: (partial: Record<string, unknown>) => void): void {
  configure({
    algorithmOptions: {
      interpolation: INTERPOLATION_ALGORITHM_OPTIONS,
      upscaling: UPSCALING_ALGORITHM_OPTIONS,
      restoration: RESTORATION_ALGORITHM_OPTIONS,
    },
    modelsForEngine: {
      interpolation: getInterpolationModelsForEngine,
      upscaling: getUpscalingModelsForEngine,
      restoration: getRestorationModelsForEngine,
    },
    communityEngines: (operation: AiOperation) => getModelSources().communityEngines(operation),
    communityModelsByEngine: (engine: string) => getModelSources().communityModelsByEngine(engine),
  });
}
