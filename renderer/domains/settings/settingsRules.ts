/** The rules of the settings page: section filter, field commit rules, summaries and the engine-build arguments. */

import type { ProcessingSettings } from './settingsStore';

export type SettingsSection = 'general' | 'performance' | 'interpolation' | 'inference' | 'dependencies' | 'about';

export const SETTINGS_SECTIONS: ReadonlyArray<{ id: SettingsSection; label: string }> = [
  { id: 'general', label: 'General' },
  { id: 'performance', label: 'Performance' },
  { id: 'interpolation', label: 'Interpolation' },
  { id: 'inference', label: 'Inference' },
  { id: 'dependencies', label: 'Dependencies' },
  { id: 'about', label: 'About' },
];

export const isSettingsSection = (value: string): value is SettingsSection => SETTINGS_SECTIONS.some((section) => section.id === value);

/** The sections whose label contains the search text, without regard to case. */
export function visibleSections(search: string) {
  const needle = search.toLowerCase();
  return SETTINGS_SECTIONS.filter((section) => section.label.toLowerCase().includes(needle));
}

/** A decimal integer read from the start of the text ("12abc" is 12), saved only at or above `min`. */
export const integerAtLeast =
  (min: number) =>
  (text: string): number | undefined => {
    const value = Number.parseInt(text, 10);
    return Number.isNaN(value) || value < min ? undefined : value;
  };

/** A decimal number read from the start of the text, saved only at or above `min` when one is given. */
export const decimal =
  (min = Number.NEGATIVE_INFINITY) =>
  (text: string): number | undefined => {
    const value = Number.parseFloat(text);
    return Number.isNaN(value) || value < min ? undefined : value;
  };

/** The de-duplication threshold: clamped into 0.0001 to 1.0 instead of refused. */
export function dedupThreshold(text: string): number | undefined {
  const value = Number.parseFloat(text);
  if (Number.isNaN(value)) return undefined;
  return Math.min(1, Math.max(0.0001, value));
}

export const anyText = (text: string): string => text;

export function ramLimitSummary(ramLimitMb: number): string {
  if (ramLimitMb === 0) return 'Unlimited';
  return ramLimitMb >= 1024 ? `${(ramLimitMb / 1024).toFixed(1)} GB` : `${ramLimitMb} MB`;
}

/** The engine builder's argument text that the current settings stand for. */
export function generatedTrtArgs(settings: ProcessingSettings): string {
  const parts = [
    '--avgTiming=10',
    `--builderOptimizationLevel=${settings.trtOptimizationLevel}`,
    `--memPoolSize=workspace:${settings.trtWorkspaceSize}M`,
    '--skipInference',
  ];
  const sources = [
    settings.trtCudnn ? '+CUDNN' : '',
    settings.trtCublas ? '+CUBLAS' : '',
    settings.trtCublasLt ? '+CUBLAS_LT' : '',
  ].filter(Boolean);
  if (sources.length > 0) parts.push(`--tacticSources=${sources.join(',')}`);
  if (settings.trtInt4) parts.push('--int4');
  if (settings.fp16) parts.push('--fp16');
  return parts.join(' ');
}

/** The patch that switching the custom engine-build arguments writes, in one update. */
export function customTrtArgsPatch(settings: ProcessingSettings, enabled: boolean): Partial<ProcessingSettings> {
  return enabled ? { trtCustomArgsEnabled: true, trtCustomArgs: generatedTrtArgs(settings) } : { trtCustomArgsEnabled: false, trtCustomArgs: '' };
}
