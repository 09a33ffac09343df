/**
 * Labels of engines, backends, effects and models. Labels come from the
 * catalogs in a fixed order of priority; only what no catalog knows is made
 * readable from the identifier or the file name.
 */

import { createStore } from '../../utils/createStore';

export interface CatalogOption {
  value: string;
  label: string;
}

export type Operation = 'interpolation' | 'upscaling' | 'restoration';
const OPERATIONS: Operation[] = ['interpolation', 'upscaling', 'restoration'];

export interface MarketplaceModelEntry {
  name: string;
  variants: { filename: string }[];
}

/** Where labels come from; each catalog's owner provides its part through `configureDisplayNameSources`. */
export interface DisplayNameSources {
  /** The engine runtime catalog's entry of an engine. */
  getEngineEntry: (engine: string) => { label?: string } | null | undefined;
  /** Algorithm options per operation. */
  algorithmOptions: Record<Operation, readonly CatalogOption[]>;
  /** Model entries of an engine per operation. */
  modelsForEngine: Record<Operation, (engine: string) => readonly CatalogOption[]>;
  marketplaceModels: readonly MarketplaceModelEntry[];
  communityEngines: (operation: Operation) => readonly CatalogOption[];
  communityModelsByEngine: (engine: string) => readonly CatalogOption[];
}

const EMPTY_SOURCES: DisplayNameSources = {
  getEngineEntry: () => undefined,
  algorithmOptions: { interpolation: [], upscaling: [], restoration: [] },
  modelsForEngine: { interpolation: () => [], upscaling: () => [], restoration: () => [] },
  marketplaceModels: [],
  communityEngines: () => [],
  communityModelsByEngine: () => [],
};

/**
 * The catalogs in place now, and the marketplace names by variant file name (lower case), made
 * when first asked and dropped when the marketplace list changes.
 */
const catalogs = createStore<{ sources: DisplayNameSources; marketplaceIndex: ReadonlyMap<string, string> | null }>({
  sources: EMPTY_SOURCES,
  marketplaceIndex: null,
});
const sources = (): DisplayNameSources => catalogs.get().sources;

/** Puts catalogs in place (the parts not given stay as they are). */
export function configureDisplayNameSources(partial: Partial<DisplayNameSources>): void {
  const { sources: current, marketplaceIndex } = catalogs.get();
  catalogs.update({ sources: { ...current, ...partial }, marketplaceIndex: partial.marketplaceModels ? null : marketplaceIndex });
}

export function resetDisplayNameSources(): void {
  catalogs.reset();
}

export const BACKEND_LABELS: Record<string, string> = {
  cpu: 'CPU',
  'ort-coreml': 'CoreML',
  coreml: 'CoreML',
  ncnn: 'NCNN',
  dml: 'DirectML',
  trt: 'TensorRT',
  'trt-rtx': 'TensorRT RTX',
  'ort-cuda': 'ONNX Runtime CUDA',
  'ov-gpu': 'OpenVINO GPU',
  'ov-cpu': 'OpenVINO CPU',
  migx: 'MIGraphX',
  pytorch: 'PyTorch',
  'pytorch-cuda': 'PyTorch CUDA',
};

export const EFFECT_LABELS: Record<string, string> = {
  sharpening: 'Sharpening',
  line_darken: 'Line Darken',
  temporal_fix: 'Temporal Fix',
  qtgmc: 'QTGMC Deinterlace',
  color_fix: 'Color Fix',
  chroma_key: 'Chroma Key',
  scene_detect: 'Scene Detect',
  warp_sharpen: 'Warp Sharpen',
  descale: 'Descale',
  custom: 'Custom Effect',
};

const own = (table: Record<string, string>, key: string) => (Object.hasOwn(table, key) ? table[key] : undefined);

/** An engine identifier up to its first "-". */
export function baseEngineOf(engine: string): string {
  const dash = engine.indexOf('-');
  return dash === -1 ? engine : engine.slice(0, dash);
}

const capitalizeWords = (text: string) =>
  text
    .split(' ')
    .map((word) => (word === '' ? word : word[0]!.toUpperCase() + word.slice(1)))
    .join(' ');

function catalogLabel(base: string): string {
  return sources().getEngineEntry(base)?.label ?? '';
}

function algorithmOption(base: string): CatalogOption | undefined {
  for (const operation of OPERATIONS) {
    const option = sources().algorithmOptions[operation].find((entry) => entry.value === base);
    if (option) return option;
  }
  return undefined;
}

function engineLabel(base: string): string {
  const fromCatalog = catalogLabel(base);
  if (fromCatalog) return fromCatalog;
  const option = algorithmOption(base);
  if (option) return option.label;
  for (const operation of OPERATIONS) {
    const community = sources().communityEngines(operation).find((entry) => entry.value === base);
    if (community) return community.label;
  }
  const effect = own(EFFECT_LABELS, base);
  if (effect) return effect;
  return capitalizeWords(base.replace(/[_-]+/g, ' '));
}

export function resolveEngineDisplayName(engine: string, backend?: string | null): string {
  if (!engine) return '';
  const label = engineLabel(baseEngineOf(engine));
  if (!backend) return label;
  return `${label} (${own(BACKEND_LABELS, backend) ?? backend.toUpperCase()})`;
}

function prefixCandidates(base: string): string[] {
  const candidates: string[] = [];
  const add = (text: string) => {
    if (text && !candidates.includes(text)) candidates.push(text);
  };
  add(catalogLabel(base));
  const option = algorithmOption(base);
  if (option) {
    add(option.label.split(/\s*[-/]\s*/)[0]!.trim());
    add(option.label);
  }
  return candidates;
}

/** Drops the engine's name from the front of a model label, when something is left after it. */
function stripEnginePrefix(label: string, base: string | null): string {
  if (!base) return label;
  for (const candidate of prefixCandidates(base)) {
    if (label.length <= candidate.length || !label.toLowerCase().startsWith(candidate.toLowerCase())) continue;
    const rest = label.slice(candidate.length).replace(/^[\s\-—]+/, '').trim();
    if (rest) return rest;
  }
  return label;
}

function getMarketplaceIndex(): ReadonlyMap<string, string> {
  const made = catalogs.get().marketplaceIndex;
  if (made) return made;
  const index = new Map<string, string>();
  for (const model of sources().marketplaceModels) {
    for (const variant of model.variants) index.set(variant.filename.toLowerCase(), model.name);
  }
  catalogs.update({ marketplaceIndex: index });
  return index;
}

const MODEL_FILE_ENDING = /\.(onnx|pth|pt|ckpt|safetensors)$/i;

// Tokens of file names that say how a model was exported, not what it is.
const EXPORT_TOKENS: RegExp[] = [
  /[_-](?:onnxslim|clamp|fp16|fp32)\b/gi,
  /\b(?:fp16|fp32|sudo)[_-]/gi,
  /[_-]op\d+\b/gi,
  /\bop\d+[_-]/gi,
  /[_-]\d+p\b/gi,
  /[_-]\d+k\b/gi,
  /[_-]batch\d+\b/gi,
];

/** A readable name from a model file name that no catalog knows. */
export function cleanModelFileName(fileName: string): string {
  let name = fileName;
  const dot = name.lastIndexOf('.');
  if (dot !== -1 && !name.slice(dot + 1).includes('/')) name = name.slice(0, dot);
  name = name.replace(/^[1-9]x[_-]/i, '');
  for (const token of EXPORT_TOKENS) name = name.replace(token, '');
  name = name.replace(/[_-]+/g, ' ').replace(/ +/g, ' ').trim();
  name = name.replace(/([a-z])([A-Z])/g, '$1 $2').replace(/([A-Z]+)([A-Z][a-z])/g, '$1 $2');
  return capitalizeWords(name);
}

export function resolveModelDisplayName(model: string, engine?: string | null): string {
  if (!model) return '';
  const fileName = model.split(/[/\\]/).pop() ?? model;
  const base = engine ? baseEngineOf(engine) : null;
  if (base) {
    for (const operation of OPERATIONS) {
      const entry = sources().modelsForEngine[operation](base).find((option) => option.value === fileName);
      if (entry) return stripEnginePrefix(entry.label, base);
    }
  }
  const marketplaceName = getMarketplaceIndex().get(fileName.toLowerCase());
  if (marketplaceName !== undefined) return stripEnginePrefix(marketplaceName, base);
  if (base) {
    const community = sources().communityModelsByEngine(base).find((option) => option.value === fileName);
    if (community) return stripEnginePrefix(community.label, base);
  }
  if (!MODEL_FILE_ENDING.test(fileName)) return fileName;
  return stripEnginePrefix(cleanModelFileName(fileName), base);
}

/** Title case for effect, engine and model tokens. */
export function formatTokenLabel(token: string): string {
  return token
    .replace(/[_-]+/g, ' ')
    .trim()
    .replace(/\s+/g, ' ')
    .replace(/(?<!\w)\w/g, (char) => char.toUpperCase());
}
