/** What the Models page derives from the registry, the download service and the files found on disk. */

import { filenamesMatchForEngine, getKnownBundledFilenamesForEngine } from './modelFilenameCompat';
import { modelMatchesQuery, type MarketplaceModel, type ModelCategory, type ModelVariant } from './modelRegistry';
import type { DownloadStatus } from './modelDownloadService';

export type CategoryFilter = 'all' | ModelCategory;
export type SortKey = 'name' | 'size-asc' | 'size-desc';
export type DiscoveredFiles = Readonly<Record<string, readonly string[]>>;

export const CATEGORY_LABELS: Record<ModelCategory, string> = {
  upscaling: 'Upscaling',
  interpolation: 'Interpolation',
  restoration: 'Restoration',
  'scene-detection': 'Scene Detection',
};

export function recommendedVariant(model: MarketplaceModel): ModelVariant {
  return model.variants.find((variant) => variant.recommended) ?? model.variants[0]!;
}

export function smallestSizeMb(model: MarketplaceModel): number {
  return Math.min(...model.variants.map((variant) => variant.sizeMb));
}

export function isVariantDiscovered(model: MarketplaceModel, variant: ModelVariant, discovered: DiscoveredFiles): boolean {
  const files = discovered[model.architecture.toLowerCase()] ?? [];
  return files.some((file) => filenamesMatchForEngine(model.architecture, file, variant.filename));
}

export function isModelDiscovered(model: MarketplaceModel, discovered: DiscoveredFiles): boolean {
  return model.variants.some((variant) => isVariantDiscovered(model, variant, discovered));
}

/** The order of String.localeCompare, from one collator: each localeCompare call sets one up anew. */
const compareText = new Intl.Collator().compare;

export function filterAndSortModels(
  models: readonly MarketplaceModel[],
  options: { category: CategoryFilter; compatibleOnly: boolean; search: string; sort: SortKey },
): MarketplaceModel[] {
  let list = [...models];
  if (options.category !== 'all') list = list.filter((model) => model.category === options.category);
  if (options.compatibleOnly) list = list.filter((model) => model.compatible);
  if (options.search.trim()) list = list.filter((model) => modelMatchesQuery(model, options.search));
  if (options.sort === 'name') list.sort((a, b) => compareText(a.name, b.name));
  else list.sort((a, b) => (options.sort === 'size-asc' ? 1 : -1) * (smallestSizeMb(a) - smallestSizeMb(b)));
  return list;
}

/** MB from a size text such as "1.5 GB"; 0 without a number. */
export function sizeTextToMb(text: string): number {
  const match = /([\d.]+)\s*(B|KB|MB|GB)/i.exec(text);
  if (!match) return 0;
  const value = parseFloat(match[1]!);
  if (!Number.isFinite(value)) return 0;
  const unit = match[2]!.toUpperCase();
  return unit === 'GB' ? value * 1024 : unit === 'MB' ? value : unit === 'KB' ? value / 1024 : value / (1024 * 1024);
}

export function formatSize(mb: number): string {
  if (mb < 1) return `${Math.round(mb * 1024)} KB`;
  if (mb >= 1024) return `${(mb / 1024).toFixed(1)} GB`;
  return `${mb.toFixed(1)} MB`;
}

/** Files found under engine folders that neither the registry nor the older built-in names know. */
export function standaloneFiles(models: readonly MarketplaceModel[], discovered: DiscoveredFiles): { engine: string; filename: string }[] {
  if (Object.values(discovered).every((files) => files.length === 0)) return [];
  const known = new Map<string, Set<string>>();
  for (const model of models) {
    const engine = model.architecture.toLowerCase();
    const names = known.get(engine) ?? getKnownBundledFilenamesForEngine(engine);
    for (const variant of model.variants) names.add(variant.filename.toLowerCase());
    known.set(engine, names);
  }
  const found: { engine: string; filename: string }[] = [];
  for (const [engine, files] of Object.entries(discovered)) {
    for (const file of files) if (!known.get(engine)?.has(file.toLowerCase())) found.push({ engine, filename: file });
  }
  return found.sort((a, b) => compareText(a.filename, b.filename));
}

export function statusText(status: DownloadStatus, managed: boolean, detected: boolean, progress?: number): string {
  if (managed) return 'Installed';
  if (detected) return 'Detected';
  if (status === 'downloading' && progress !== undefined) return `${Math.round(progress)}%`;
  if (status === 'error') return 'Failed';
  return 'Available';
}
