/**
 * The set-up screen's texts for the dependency manager's progress: the
 * percentage, the step label, the byte and rate texts, and whether the
 * throughput chart's two rates move together.
 */

import type { DownloadProgress, ThroughputSample } from '../../domains/dependencies/installProgress';

export function percentLabel(percent: number): string {
  return `${Math.min(100, Math.max(0, Math.round(percent)))}%`;
}

export function phaseLabel(phase: string, part: number, totalParts: number): string {
  switch (phase) {
    case 'downloading':
      return totalParts > 1 ? `Downloading part ${part} of ${totalParts}...` : 'Downloading...';
    case 'installing':
      return totalParts > 0 ? `Installing package ${Math.min(part, totalParts)} of ${totalParts}...` : 'Installing...';
    case 'verifying':
      return 'Verifying integrity...';
    case 'extracting':
      return 'Extracting resources...';
    case 'complete':
      return 'Finalizing setup...';
    default:
      return 'Processing...';
  }
}

const KIB = 1024;
const MIB = 1024 * 1024;
const GIB = 1024 * 1024 * 1024;

export function formatBytes(bytes: number): string {
  if (!(bytes > 0)) return '0 KB';
  if (bytes >= GIB) return `${(bytes / GIB).toFixed(1)} GB`;
  if (bytes >= MIB) return `${Math.round(bytes / MIB)} MB`;
  return `${Math.max(1, Math.round(bytes / KIB))} KB`;
}

/** A rate in MB/s as text. */
export function formatRate(rate: number): string {
  if (!Number.isFinite(rate) || rate <= 0) return '0 KB/s';
  if (rate >= 1) return `${rate.toFixed(2)} MB/s`;
  return `${Math.max(0.1, rate * 1024).toFixed(1)} KB/s`;
}

export function stepLabel(progress: DownloadProgress | null): string {
  if (!progress) return 'Initializing...';
  const label = phaseLabel(progress.phase, progress.part, progress.total_parts);
  if (progress.unit === 'bytes' && progress.total_bytes > 0)
    return `${label} (${formatBytes(progress.bytes_downloaded)} / ${formatBytes(progress.total_bytes)})`;
  return label;
}

export const THROUGHPUT_CHART_WINDOW = 30;

/** Read and write move together: at least 6 points, the last 10 within 0.02 MB/s. */
export function ratesMirrored(samples: ThroughputSample[]): boolean {
  if (samples.length < 6) return false;
  return samples.slice(-10).every((s) => Math.abs(s.read - s.write) < 0.02);
}
