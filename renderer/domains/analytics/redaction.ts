/** The reduction of free values to coarse buckets before anything reaches the analytics service. */

const PIXEL_BOUNDS: ReadonlyArray<[number, string]> = [
  [1280 * 720, 'sd'],
  [1920 * 1080, 'hd'],
  [2560 * 1440, 'fhd'],
  [3840 * 2160, 'qhd'],
];

export function bucketResolution(size: unknown): string {
  if (typeof size !== 'string' || size === '') return 'unknown';
  const match = /(\d+)[xX](\d+)/.exec(size.replace(/\s+/g, ''));
  if (!match) return 'unknown';
  const width = Number(match[1]);
  const height = Number(match[2]);
  if (width === 0 || height === 0) return 'unknown';
  const pixels = width * height;
  for (const [bound, bucket] of PIXEL_BOUNDS) if (pixels < bound) return bucket;
  return 'uhd';
}

const positive = (value: unknown): value is number => typeof value === 'number' && Number.isFinite(value) && value > 0;

export function bucketDurationSeconds(seconds: unknown): string {
  if (!positive(seconds)) return 'unknown';
  if (seconds < 60) return 'short';
  if (seconds < 300) return 'medium';
  if (seconds < 1200) return 'long';
  return 'xlong';
}

export function bucketEstimatedCost(minutes: unknown): string {
  if (!positive(minutes)) return 'unknown';
  if (minutes < 5) return 'low';
  if (minutes < 20) return 'medium';
  return 'high';
}

export function summarizeErrorCode(error: unknown): string {
  if (error === undefined || error === null) return 'unknown_error';
  const message = error instanceof Error ? error.message : typeof error === 'object' && typeof (error as { message?: unknown }).message === 'string' ? (error as { message: string }).message : String(error);
  const text = message.toLowerCase();
  if (text.includes('cancel')) return 'cancelled';
  if (text.includes('timeout')) return 'timeout';
  if (text.includes('network')) return 'network_error';
  return 'unknown_error';
}

export function bucketSettingValue(value: unknown): string {
  if (typeof value === 'boolean') return value ? 'enabled' : 'disabled';
  if (typeof value === 'number') {
    if (!Number.isFinite(value)) return 'nan';
    if (value === 0) return 'zero';
    if (value > 0 && value <= 1) return 'small';
    if (value <= 10) return 'medium';
    return 'large';
  }
  if (typeof value === 'string') return value === '' ? 'empty' : 'set';
  if (value === null || value === undefined) return 'unset';
  return 'present';
}
