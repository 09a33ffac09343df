/** What the cloud executor tells the processing view: stage, statistics and completion events. */

import type { ShellEvents } from '../../../bridge/events';
import type { CloudRunStats } from '../../../bridge/records';
import { emitEvent } from '../../../services/shell';
import type { ProcessingStage } from '../telemetry/records';

function emitQuietly<N extends 'processing-stage' | 'processing-stats' | 'processing-log'>(name: N, payload: ShellEvents[N]): void {
  try {
    emitEvent(name, payload).catch(() => undefined);
  } catch {
    // a failed emit changes nothing
  }
}

export function emitProcessingStage(stage: ProcessingStage): void {
  emitQuietly('processing-stage', stage);
}

export function emitProcessingStats(payload: CloudRunStats): void {
  emitQuietly('processing-stats', payload);
}

export function emitCompletion(jobId: string, outputPath: string): void {
  emitQuietly('processing-log', JSON.stringify({ type: 'completion', jobId, outputPath }));
}

/**
 * A progress line of a cloud launcher's output: the line itself when it is a
 * JSON object, else its first brace pair; an object with fps, progress or
 * frame is re-emitted as statistics.
 */
export function emitModalProgress(line: string): boolean {
  const trimmed = line.trim();
  const candidates: string[] = [];
  if (trimmed.startsWith('{') && trimmed.endsWith('}')) candidates.push(trimmed);
  else {
    const match = /\{[^}]*\}/.exec(trimmed);
    if (match) candidates.push(match[0]);
  }
  for (const candidate of candidates) {
    try {
      const value: unknown = JSON.parse(candidate);
      if (value !== null && typeof value === 'object' && !Array.isArray(value) && ('fps' in value || 'progress' in value || 'frame' in value)) {
        emitProcessingStats(value as CloudRunStats);
        return true;
      }
    } catch {
      // not a progress object
    }
  }
  return false;
}
