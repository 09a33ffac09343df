/**
 * The dependency manager's install progress as the set-up screen reads it: the
 * normalised record of a "dep-install-progress" payload, its percentage, the
 * packages never offered, and the read/write throughput sampler.
 */

export type SetupPhase = 'downloading' | 'verifying' | 'extracting' | 'installing' | 'complete';

export interface DownloadProgress {
  part: number;
  total_parts: number;
  bytes_downloaded: number;
  total_bytes: number;
  bytes_written: number;
  phase: SetupPhase;
  message: string;
  package_id: string | null;
  dependency_id: string | null;
  unit: 'bytes' | 'packages';
}

const PHASES: readonly SetupPhase[] = ['downloading', 'verifying', 'extracting', 'installing', 'complete'];

/** Packages the set-up screen never shows nor installs. */
export const BLOCKED_EXTERNAL_PACKAGE_IDS: readonly string[] = [
  'upstream-repo-corridorkey',
  'upstream-repo-dain-ncnn-vulkan',
  'upstream-repo-depth-anything-v2',
  'upstream-repo-tavro-vfi-next',
];

export function isBlockedPackageId(id: string): boolean {
  return BLOCKED_EXTERNAL_PACKAGE_IDS.includes(id.toLowerCase());
}

/** A member under its snake_case key first, then its camelCase key. */
function member(raw: Record<string, unknown>, snake: string, camel?: string): unknown {
  if (raw[snake] !== undefined && raw[snake] !== null) return raw[snake];
  return camel === undefined ? undefined : raw[camel];
}

function numberOf(value: unknown): number | undefined {
  return typeof value === 'number' && Number.isFinite(value) ? value : undefined;
}

function textOrNull(value: unknown): string | null {
  return typeof value === 'string' && value !== '' ? value : null;
}

/** Any payload, however incomplete, as a progress record; never throws. */
export function normalizeProgress(payload: unknown): DownloadProgress {
  const raw = payload && typeof payload === 'object' ? (payload as Record<string, unknown>) : {};
  const downloaded = numberOf(member(raw, 'bytes_downloaded', 'bytesDownloaded'));
  const written = numberOf(member(raw, 'bytes_written', 'bytesWritten'));
  const totalBytes = numberOf(member(raw, 'total_bytes', 'totalBytes')) ?? 0;
  const phase = member(raw, 'phase');
  const message = member(raw, 'message');
  const progress: DownloadProgress = {
    part: numberOf(member(raw, 'current')) ?? 0,
    total_parts: numberOf(member(raw, 'total')) ?? 0,
    bytes_downloaded: downloaded ?? 0,
    total_bytes: totalBytes,
    bytes_written: written ?? downloaded ?? 0,
    phase: PHASES.includes(phase as SetupPhase) ? (phase as SetupPhase) : 'installing',
    message: typeof message === 'string' ? message : '',
    package_id: textOrNull(member(raw, 'package_id', 'packageId')),
    dependency_id: textOrNull(member(raw, 'dependency_id', 'dependencyId')),
    unit: 'packages',
  };
  progress.unit = progress.total_bytes > 0 || progress.bytes_downloaded > 0 || progress.bytes_written > 0 ? 'bytes' : 'packages';
  return progress;
}

/** Package counts first, then bytes; 0 without progress. May exceed 100. */
export function rawPercent(progress: DownloadProgress | null): number {
  if (!progress) return 0;
  if (progress.total_parts > 0) return (progress.part / progress.total_parts) * 100;
  if (progress.unit === 'bytes' && progress.total_bytes > 0) return (progress.bytes_downloaded / progress.total_bytes) * 100;
  return 0;
}

const MIB = 1024 * 1024;

export const THROUGHPUT_PUSH_THROTTLE_MS = 250;
export const THROUGHPUT_HISTORY_LIMIT = 45;
const MIN_SAMPLE_GAP_S = 0.05;

export interface ThroughputSample {
  sample: number;
  read: number;
  write: number;
}

/**
 * Turns byte counters into read and write rates, at most one sample per
 * 250 ms, keeping the last 45 samples. `reset` starts a new download.
 */
export class ThroughputSampler {
  private history: ThroughputSample[] = [];
  private counter = 0;
  private reading: { at: number; read: number; write: number } | null = null;
  private lastPushAt = -Infinity;
  private lastRates = { read: 0, write: 0 };

  samples(): ThroughputSample[] {
    return this.history;
  }

  reset(): void {
    this.history = [];
    this.counter = 0;
    this.reading = null;
    this.lastPushAt = -Infinity;
    this.lastRates = { read: 0, write: 0 };
  }

  private push(read: number, write: number, at: number): void {
    this.history = [...this.history, { sample: this.counter++, read, write }].slice(-THROUGHPUT_HISTORY_LIMIT);
    this.lastPushAt = at;
  }

  /** Feeds one progress change at `nowMs`; answers whether the history changed. */
  observe(progress: DownloadProgress, nowMs: number): boolean {
    const read = Math.max(0, progress.bytes_downloaded);
    const write = Math.max(0, progress.bytes_written);
    const current = { at: nowMs, read, write };
    if (progress.unit !== 'bytes' || progress.phase !== 'downloading') {
      this.reading = current;
      if (progress.phase === 'verifying' || progress.phase === 'extracting' || progress.phase === 'installing') {
        this.push(this.lastRates.read, this.lastRates.write, nowMs);
        return true;
      }
      return false;
    }
    const before = this.reading;
    if (!before || read < before.read || write < before.write) {
      this.reading = current;
      this.push(0, 0, nowMs);
      return true;
    }
    const seconds = (nowMs - before.at) / 1000;
    if (seconds < MIN_SAMPLE_GAP_S) return false;
    if (nowMs - this.lastPushAt < THROUGHPUT_PUSH_THROTTLE_MS) {
      this.reading = current;
      return false;
    }
    const readRate = Math.max(0, (read - before.read) / seconds / MIB);
    const writeRate = Math.max(0, (write - before.write) / seconds / MIB);
    if (readRate > 0 || writeRate > 0) this.lastRates = { read: readRate, write: writeRate };
    this.reading = current;
    this.push(readRate, writeRate, nowMs);
    return true;
  }
}
