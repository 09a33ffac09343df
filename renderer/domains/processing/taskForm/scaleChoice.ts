/**
 * Upscaling factors against a model's own factor: a model of another factor runs in passes (a 2x
 * model makes 4x in two), so the scales offered are those whole passes of some model of the list
 * reach, and a scale that runs the chosen model more than once says so.
 */

import type { ModelOption } from '../../models/modelCatalog';
import { getUpscaleCascadePasses } from '../runner/neighbours';

export const ALL_UPSCALE_SCALES: readonly string[] = ['2x', '3x', '4x'];

const factorOf = (scale: string) => Number.parseInt(scale, 10);

/** The model's own factor: the first scale it lists, else the one its name marks (2 without a mark). */
export function nativeFactor(model: string, option?: ModelOption): number {
  const listed = option?.supportedScales?.map(factorOf).filter((factor) => factor >= 2);
  if (listed && listed.length > 0) return listed[0]!;
  const lower = model.toLowerCase();
  return lower.includes('4x') ? 4 : lower.includes('3x') ? 3 : 2;
}

/** The scales whole passes of the model reach. */
export function reachableScales(model: string, option?: ModelOption): string[] {
  const listed = option?.supportedScales ?? [];
  const native = nativeFactor(model, option);
  return ALL_UPSCALE_SCALES.filter((scale) => {
    if (listed.includes(scale)) return true;
    const passes = getUpscaleCascadePasses(`${native}x`, scale);
    return native ** passes === factorOf(scale);
  });
}

/** The scales offered with a model list: those some model reaches, in order (all three for an empty list). */
export function offeredScales(models: readonly ModelOption[]): string[] {
  if (models.length === 0) return [...ALL_UPSCALE_SCALES];
  const reached = new Set(models.flatMap((option) => reachableScales(option.value, option)));
  return ALL_UPSCALE_SCALES.filter((scale) => reached.has(scale));
}

/** What the scale does with the chosen model, when that is not one plain pass; null otherwise. */
export function scaleNote(model: string, scale: string, models: readonly ModelOption[]): string | null {
  if (!model) return null;
  const option = models.find((entry) => entry.value === model);
  if (option?.supportedScales?.includes(scale)) return null;
  const native = nativeFactor(model, option);
  const name = option?.label ?? model;
  if (!reachableScales(model, option).includes(scale)) return `${name} makes ${native}x per pass, which cannot reach ${scale}: choose another scale or model.`;
  const passes = getUpscaleCascadePasses(`${native}x`, scale);
  if (passes <= 1) return null;
  return `${name} makes ${native}x per pass: ${scale} runs it ${passes === 2 ? 'twice' : `${passes} times`}, ${native}x each time.`;
}
