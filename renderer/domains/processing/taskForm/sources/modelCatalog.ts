/**
 * Engines and models offered for interpolation, upscaling and restoration.
 *
 * The built-in tables hold what the processing screens need to work on their
 * own; the model library (marketplace, custom models, the runtime's own model
 * files, community engines) plugs its lists in through `configureModelSources`.
 */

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
  models: readonly string[];
  defaultModel?: string;
  scales?: readonly number[];
}

/** Interpolation engines with their models; the default model first marked recommended. */
export const INTERPOLATION_ENGINES: Readonly<Record<string, EngineModels>> = {
  rife: { label: 'RIFE Optical Flow', models: ['rife-23', 'rife-4', 'rife-46'], defaultModel: 'rife-46' },
  cain: { label: 'CAIN Channel Attention', models: ['rvp-v1', 'rvp-v2', 'cvp-v6'], defaultModel: 'cvp-v6' },
  ifrnet: { label: 'IFRNet', models: ['ifrnet'], defaultModel: 'ifrnet' },
  ema: { label: 'EMA-VFI', models: ['ema-vfi'], defaultModel: 'ema-vfi' },
  ifunet: { label: 'IFUNet', models: ['ifunet'], defaultModel: 'ifunet' },
  dain: { label: 'DAIN', models: ['dain'], defaultModel: 'dain' },
  gmfss: { label: 'GMFSS', models: ['gmf-union', 'gmf-fortuna', 'gmf-fortuna-union'], defaultModel: 'gmf-union' },
  vfimamba: { label: 'VFIMamba', models: ['vfimamba', 'vfimamba-s'], defaultModel: 'vfimamba' },
  vfss: { label: 'VFSS', models: ['anime', 'real'], defaultModel: 'anime' },
};

/** Upscaling engines with the whole-number factors they support. */
export const UPSCALING_ENGINES: Readonly<Record<string, EngineModels>> = {
  shufflecugan: { label: 'ShuffleCUGAN', models: [], scales: [2, 3, 4] },
  esrgan: { label: 'RealESRGAN', models: [], scales: [2, 3, 4] },
  cugan: { label: 'Real-CUGAN', models: [], scales: [2, 3, 4] },
  span: { label: 'SPAN', models: [], scales: [2, 4] },
  safmn: { label: 'SAFMN', models: [], scales: [2, 4] },
  apisr: { label: 'APISR', models: [], scales: [2, 4] },
  aniscale: { label: 'AniScale', models: [], scales: [2, 4] },
  animejanai: { label: 'AnimeJaNai', models: [], scales: [1, 2, 4] },
  animesr: { label: 'AnimeSR', models: [], scales: [2, 4] },
  anime4k: { label: 'Anime4K', models: [], scales: [2, 4] },
  swinir: { label: 'SwinIR', models: [], scales: [2, 4] },
  waifu2x: { label: 'Waifu2x', models: [], scales: [2] },
  realbasicvsr: { label: 'RealBasicVSR', models: [], scales: [4] },
  basicvsrpp: { label: 'BasicVSR++', models: [], scales: [4] },
  ftvsr: { label: 'FTVSR', models: [], scales: [4] },
};

/** Restoration engines in display order. */
const RESTORATION_ENGINE_LIST: readonly EngineOption[] = [
  { value: 'dpir', label: 'DPIR' },
  { value: 'scunet', label: 'SCUNet' },
  { value: 'fmnet', label: 'FMNet' },
  { value: 'deepdeband', label: 'DeepDeband' },
  { value: 'anime-video', label: 'RealESRGAN 1x' },
  { value: 'anime1080fixer', label: 'Anime1080Fixer 1x' },
  { value: 'deh264', label: 'DeH264' },
  { value: 'dejpeg', label: 'DeJpeg' },
  { value: 'dehalo', label: 'DeHalo' },
  { value: 'gater3', label: 'Gater3' },
];

const RESTORATION_MODELS: Readonly<Record<string, readonly ModelOption[]>> = {
  dpir: [{ value: 'denoise', label: 'Denoise', recommended: true }],
};

const toOptions = (table: Readonly<Record<string, EngineModels>>): EngineOption[] =>
  Object.entries(table).map(([value, entry]) => ({ value, label: entry.label }));

export const INTERPOLATION_ALGORITHM_OPTIONS: readonly EngineOption[] = toOptions(INTERPOLATION_ENGINES);
export const UPSCALING_ALGORITHM_OPTIONS: readonly EngineOption[] = toOptions(UPSCALING_ENGINES);
export const RESTORATION_ALGORITHM_OPTIONS: readonly EngineOption[] = RESTORATION_ENGINE_LIST.map(({ value, label }) => ({
  value,
  label,
}));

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
}

const NO_SOURCES: ModelSources = {
  marketplaceModels: () => [],
  catalogModels: () => undefined,
  communityEngines: () => [],
  communityBackendsByEngine: () => undefined,
  communityModelsByEngine: () => [],
  engineDescription: () => undefined,
  engineBackends: () => undefined,
};

let sources: ModelSources = NO_SOURCES;
const sourceListeners = new Set<() => void>();

/** Puts the model library's lists in place; screens that show models redraw. */
export function configureModelSources(partial: Partial<ModelSources>): void {
  sources = { ...sources, ...partial };
  for (const listener of sourceListeners) listener();
}

export function resetModelSources(): void {
  sources = NO_SOURCES;
  for (const listener of sourceListeners) listener();
}

export function subscribeModelSources(listener: () => void): () => void {
  sourceListeners.add(listener);
  return () => {
    sourceListeners.delete(listener);
  };
}

export function getModelSources(): ModelSources {
  return sources;
}

/** An engine id up to its first "-". */
export function engineBaseId(engine: string | null | undefined): string {
  const text = engine ?? '';
  const dash = text.indexOf('-');
  return dash === -1 ? text : text.slice(0, dash);
}

function builtInModels(table: Readonly<Record<string, EngineModels>>, base: string): ModelOption[] {
  const entry = Object.hasOwn(table, base) ? table[base] : undefined;
  if (!entry) return [];
  const scales = entry.scales?.map((factor) => `${factor}x`);
  return entry.models.map((value) => ({
    value,
    label: value,
    ...(value === entry.defaultModel ? { recommended: true } : {}),
    ...(scales ? { supportedScales: scales } : {}),
  }));
}

export function getInterpolationModelsForEngine(engine: string): ModelOption[] {
  const base = engineBaseId(engine);
  return [...(sources.catalogModels('interpolation', base) ?? builtInModels(INTERPOLATION_ENGINES, base))];
}

export function getUpscalingModelsForEngine(engine: string): ModelOption[] {
  const base = engineBaseId(engine);
  return [...(sources.catalogModels('upscaling', base) ?? builtInModels(UPSCALING_ENGINES, base))];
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
  return RESTORATION_ENGINE_LIST.map((option) => ({ ...option }));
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
  const fromLibrary = sources.catalogModels('restoration', key);
  if (fromLibrary) return [...fromLibrary];
  return (Object.hasOwn(RESTORATION_MODELS, key) ? RESTORATION_MODELS[key]! : []).map((option) => ({ ...option }));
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
  lookup: (base: string) => string | undefined = sources.engineDescription,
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
 * (the community catalog's when it has the engine); each value once.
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
  const offered: ModelOption[] = [...sources.marketplaceModels(operationType, base)];
  const scales = bundledScalesByEngine[base] ?? {};
  for (const file of bundledModelsByEngine[base] ?? []) {
    const known = scales[file];
    offered.push({
      value: file,
      label: fileNameOf(file),
      ...(operationType === 'upscaling' && known && known.length > 0 ? { supportedScales: [...known] } : {}),
    });
  }
  for (const model of customModels) {
    if (customModelMatches(model, operationType, engine, backend)) {
      offered.push({ value: model.path, label: `${model.filename} (Custom)` });
    }
  }
  const community = sources.communityModelsByEngine(engine);
  offered.push(...(community.length > 0 ? community : catalogModelsFor(operationType, engine)));
  const seen = new Set<string>();
  return offered.filter((option) => {
    if (seen.has(option.value)) return false;
    seen.add(option.value);
    return true;
  });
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
    communityEngines: (operation: AiOperation) => sources.communityEngines(operation),
    communityModelsByEngine: (engine: string) => sources.communityModelsByEngine(engine),
  });
}
