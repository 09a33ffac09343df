/** Duplicate-frame removal before interpolation. */
export type DedupMode = 'off' | 'fast' | 'accurate';

const DEDUP_MODES: readonly string[] = ['off', 'fast', 'accurate'];
// Metrics that earlier versions offered by name; they all meant the accurate comparison.
const FORMER_ACCURATE_MODES: readonly string[] = ['ssim', 'psnr', 'ms-ssim', 'ciede2000'];

export function isDedupMode(value: unknown): value is DedupMode {
  return typeof value === 'string' && DEDUP_MODES.includes(value);
}

/** One of the three modes for any stored value: former metric names become "accurate", the rest "off". */
export function normalizeDedupMode(value: string | null | undefined): DedupMode {
  if (isDedupMode(value)) return value;
  if (typeof value === 'string' && FORMER_ACCURATE_MODES.includes(value)) return 'accurate';
  return 'off';
}
