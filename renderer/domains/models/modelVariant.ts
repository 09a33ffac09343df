/** One marketplace model and its downloadable files, and how a built-in file's entry is made. */

export type ModelCategory = 'upscaling' | 'interpolation' | 'restoration' | 'scene-detection';

export interface ModelVariant {
  id: string;
  label: string;
  filename: string;
  format: 'onnx' | 'pth' | 'pkl';
  sizeMb: number;
  downloadUrl: string;
  fp16: boolean;
  recommended: boolean;
  checksumSha256?: string;
}

export interface MarketplaceModel {
  id: string;
  name: string;
  category: ModelCategory;
  architecture: string;
  scale: number;
  description: string;
  compatible: boolean;
  tags: string[];
  variants: ModelVariant[];
}

const DEFAULT_RELEASE_BASE = 'https://models.tavro.app/releases/download/models-v1';
/** Web storage key of a release base that replaces the default (a setting). */
export const MODEL_RELEASE_BASE_KEY = 'tavro-model-release-base';

/** Where the built-in files are downloaded from: the setting, else the default release. */
export function modelReleaseBase(): string {
  try {
    const stored = typeof localStorage === 'undefined' ? null : localStorage.getItem(MODEL_RELEASE_BASE_KEY);
    if (stored && stored.trim()) return stored.trim().replace(/\/+$/, '');
  } catch {
    // storage unavailable: the default
  }
  return DEFAULT_RELEASE_BASE;
}

export function buildModelVariant(filename: string, label: string, sizeMb: number, fp16 = false, recommended = false): ModelVariant {
  const dot = filename.lastIndexOf('.');
  return {
    id: filename.replace(/[^A-Za-z0-9]/g, '-').toLowerCase(),
    label,
    filename,
    format: filename.slice(dot + 1) as ModelVariant['format'],
    sizeMb,
    get downloadUrl() {
      return `${modelReleaseBase()}/${filename}`;
    },
    fp16,
    recommended,
  } as ModelVariant;
}
