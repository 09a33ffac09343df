/**
 * The user's processing and interface settings: one record in web storage,
 * read by every screen that builds a request for the back end.
 */

import { isDedupMode, normalizeDedupMode, type DedupMode } from './dedupMode';
import { createStore, type StoreListener } from '../../utils/createStore';
import type { ReadableStore } from '../../utils/useStore';

export type PreviewQuality = 'performance' | 'balanced' | 'quality';
export type PreviewHdrMode = 'off' | 'tonemap' | 'native';
export type ThemeSetting = 'dark' | 'light' | 'system';
export type CpuPriority = 'low' | 'normal' | 'high';

export interface ProcessingSettings {
  preview: boolean;
  previewQuality: PreviewQuality;
  previewHdrMode: PreviewHdrMode;
  theme: ThemeSetting;
  discordRpc: boolean;
  showUnsupportedEngines: boolean;
  cpuPriority: CpuPriority;
  /** GPU memory cap in percent; 0 = unlimited. */
  vramLimit: number;
  /** Memory cap in megabytes; 0 = unlimited. */
  ramLimit: number;
  enableWarmPreviewRunner: boolean;
  fp16: boolean;
  numStreams: number;
  /** Resolution cap; 0 = none. */
  maxResolution: number;
  rifeTta: boolean;
  rifeUhd: boolean;
  sc: boolean;
  skip: boolean;
  dedupMode: DedupMode;
  dedupThreshold: number;
  loopInterpolation: boolean;
  sensitivity: number;
  sensitivityOverride: boolean;
  enableTransparency: boolean;
  maxOutputFps: number;
  /** Seconds; 0 = off. */
  minDuration: number;
  tiling: boolean;
  tileRes: string;
  shapeRes: string;
  shapesOverride: boolean;
  trtOptimizationLevel: number;
  trtWorkspaceSize: number;
  trtInt4: boolean;
  trtCudnn: boolean;
  trtCublas: boolean;
  trtCublasLt: boolean;
  trtCustomArgsEnabled: boolean;
  trtCustomArgs: string;
  sendPerformanceLogs: boolean;
}

export const SETTINGS_STORAGE_KEY = 'tavro-settings';
/** Record of the product's former name, read once by the migration. */
export const LEGACY_SETTINGS_STORAGE_KEY = 'quillop-settings';

export const DEFAULT_SETTINGS: ProcessingSettings = {
  preview: true,
  previewQuality: 'balanced',
  previewHdrMode: 'off',
  theme: 'dark',
  discordRpc: true,
  showUnsupportedEngines: false,
  cpuPriority: 'normal',
  vramLimit: 0,
  ramLimit: 0,
  enableWarmPreviewRunner: true,
  fp16: true,
  numStreams: 2,
  maxResolution: 0,
  rifeTta: false,
  rifeUhd: false,
  sc: true,
  skip: true,
  dedupMode: 'off',
  dedupThreshold: 0.001,
  loopInterpolation: false,
  sensitivity: 0.1,
  sensitivityOverride: false,
  enableTransparency: false,
  maxOutputFps: 0,
  minDuration: 0,
  tiling: false,
  tileRes: '512x512',
  shapeRes: '1080x1920',
  shapesOverride: false,
  trtOptimizationLevel: 4,
  trtWorkspaceSize: 4096,
  trtInt4: true,
  trtCudnn: true,
  trtCublas: true,
  trtCublasLt: true,
  trtCustomArgsEnabled: false,
  trtCustomArgs: '',
  sendPerformanceLogs: false,
};

const LEGACY_BOOLEAN_MEMBERS = [
  'preview',
  'fp16',
  'rifeTta',
  'rifeUhd',
  'sc',
  'skip',
  'sensitivityOverride',
  'tiling',
  'shapesOverride',
] as const;
const LEGACY_NUMBER_MEMBERS = ['numStreams', 'sensitivity'] as const;
const LEGACY_TEXT_MEMBERS = ['tileRes', 'shapeRes'] as const;
const THEMES: readonly string[] = ['dark', 'light', 'system'];
const HDR_MODES: readonly string[] = ['off', 'tonemap', 'native'];

/**
 * Takes the typed members of the former product's record, then removes that
 * record. An absent, empty or unreadable record migrates nothing and stays.
 */
export function migrateLegacySettings(): Partial<ProcessingSettings> | null {
  let text: string | null;
  try {
    text = window.localStorage.getItem(LEGACY_SETTINGS_STORAGE_KEY);
  } catch {
    return null;
  }
  if (!text) return null;
  let legacy: unknown;
  try {
    legacy = JSON.parse(text);
  } catch {
    return null;
  }
  if (legacy === null || typeof legacy !== 'object' || Array.isArray(legacy)) return null;
  const source = legacy as Record<string, unknown>;
  const taken: Record<string, unknown> = {};
  for (const key of LEGACY_BOOLEAN_MEMBERS) if (typeof source[key] === 'boolean') taken[key] = source[key];
  for (const key of LEGACY_NUMBER_MEMBERS) if (typeof source[key] === 'number') taken[key] = source[key];
  for (const key of LEGACY_TEXT_MEMBERS) if (typeof source[key] === 'string') taken[key] = source[key];
  if (typeof source.theme === 'string' && THEMES.includes(source.theme)) taken.theme = source.theme;
  if (typeof source.previewHdrMode === 'string' && HDR_MODES.includes(source.previewHdrMode)) {
    taken.previewHdrMode = source.previewHdrMode;
  }
  try {
    window.localStorage.removeItem(LEGACY_SETTINGS_STORAGE_KEY);
  } catch (error) {
    console.error('Failed to remove the former settings record', error);
  }
  return taken as Partial<ProcessingSettings>;
}

const settingsStore = createStore<ProcessingSettings>(DEFAULT_SETTINGS, {
  storageKey: SETTINGS_STORAGE_KEY,
  migrate: migrateLegacySettings,
});

export function updateSettings(patch: Partial<ProcessingSettings>): void {
  settingsStore.update(patch);
}

/** The current record; a stored de-duplication mode of an earlier version is normalised and saved first. */
export function getSettings(): ProcessingSettings {
  const current = settingsStore.get();
  if (!isDedupMode(current.dedupMode)) {
    updateSettings({ dedupMode: normalizeDedupMode(current.dedupMode) });
    return settingsStore.get();
  }
  return current;
}

export function subscribe(listener: StoreListener<ProcessingSettings>): () => void {
  return settingsStore.subscribe(listener);
}

/** The settings record, to follow with `useStore` (read through `getSettings`). */
export const settingsState: ReadableStore<ProcessingSettings> = { get: getSettings, subscribe };

// Readers for processing code that asks for single settings.

const CHECKBOX_SETTINGS: Record<string, keyof ProcessingSettings> = {
  'preview-check': 'preview',
  'fp16-check': 'fp16',
  'sc-check': 'sc',
  'skip-check': 'skip',
  'sensitivity-check': 'sensitivityOverride',
  'rife-tta-check': 'rifeTta',
  'rife-uhd-check': 'rifeUhd',
  'tiling-check': 'tiling',
};

const NUMERIC_SETTINGS: Record<string, keyof ProcessingSettings> = {
  'num-streams': 'numStreams',
  sensitivity: 'sensitivity',
};

function readSession(key: string): string | null {
  try {
    return window.sessionStorage.getItem(key);
  } catch {
    return null;
  }
}

/** A boolean setting by the id of the check box that once held it. */
export function getCheckboxValue(id: string, fallback = false): boolean {
  const member = CHECKBOX_SETTINGS[id];
  if (member) return Boolean(getSettings()[member]);
  const element = typeof document === 'undefined' ? null : document.getElementById(id);
  if (element instanceof HTMLInputElement) return element.checked;
  const stored = readSession(id);
  if (stored !== null) return stored === 'true';
  return fallback;
}

/** A numeric setting by the id of the field that once held it. */
export function getNumericInputValue(id: string, fallback: number): number {
  const member = NUMERIC_SETTINGS[id];
  if (member) return Number(getSettings()[member]);
  const element = typeof document === 'undefined' ? null : document.getElementById(id);
  if (element instanceof HTMLInputElement) {
    const value = parseFloat(element.value);
    return Number.isNaN(value) ? fallback : value;
  }
  if (element) {
    const value = parseFloat(element.textContent ?? '');
    return Number.isNaN(value) ? fallback : value;
  }
  const stored = readSession(id);
  if (stored !== null) {
    const value = parseFloat(stored);
    return Number.isNaN(value) ? fallback : value;
  }
  return fallback;
}

export interface ResourceLimits {
  cpu_priority: CpuPriority;
  vram_limit_pct: number;
  ram_limit_mb: number;
}

/** The resource limits that every job request and studio run carries. */
export function getResourceLimits(): ResourceLimits {
  const { cpuPriority, vramLimit, ramLimit } = getSettings();
  return { cpu_priority: cpuPriority, vram_limit_pct: vramLimit, ram_limit_mb: ramLimit };
}

/** The user's tile size: each part read by its leading digits, a part without them replaced by the fallback. */
export function getTileDimensions(fallbackWidth = 512, fallbackHeight = 512): [number, number] {
  const parts = String(getSettings().tileRes ?? '').split('x');
  const width = parseInt(parts[0] ?? '', 10);
  const height = parseInt(parts[1] ?? '', 10);
  return [Number.isNaN(width) ? fallbackWidth : width, Number.isNaN(height) ? fallbackHeight : height];
}

/** The output folder shown by the page's legacy output field, when it holds one. */
export function getOutputDirectoryFallback(): string | undefined {
  const element = typeof document === 'undefined' ? null : document.getElementById('output-path-text');
  if (!element) return undefined;
  const text = element instanceof HTMLInputElement ? element.value : (element.textContent ?? '');
  return text.trim() === '' ? undefined : text;
}
