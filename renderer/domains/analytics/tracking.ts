/** One function per usage event; each reduces its values to buckets before capture. */

import { captureAnalyticsEvent } from './analyticsClient';
import { bucketDurationSeconds, bucketEstimatedCost, bucketResolution, bucketSettingValue, summarizeErrorCode } from './redaction';

export const FIRST_OUTPUT_KEY = 'tavro_analytics_first_successful_output_tracked';

/** The fields of a queue item the events read. */
export interface TrackedItem {
  type?: unknown;
  isPipeline?: unknown;
  useModal?: unknown;
  dimensions?: unknown;
  duration?: unknown;
  createdAt?: unknown;
}

const itemOf = (item: unknown): TrackedItem => (item && typeof item === 'object' ? (item as TrackedItem) : {});

export function jobType(item: unknown): string {
  const it = itemOf(item);
  if (it.isPipeline === true) return 'pipeline';
  return typeof it.type === 'string' && it.type !== '' ? it.type : 'unknown';
}

const executionMode = (item: unknown): string => (itemOf(item).useModal === true ? 'cloud' : 'local');
const durationSeconds = (item: unknown): unknown => {
  const d = itemOf(item).duration;
  return typeof d === 'string' ? Number.parseFloat(d) : d;
};

export function trackQueueJobAdded(item: unknown, insertionMode: string): void {
  captureAnalyticsEvent('queue.job_added', {
    job_type: jobType(item),
    execution_mode: executionMode(item),
    source_resolution_bucket: bucketResolution(itemOf(item).dimensions),
    duration_bucket_s: bucketDurationSeconds(durationSeconds(item)),
    insertion_mode: insertionMode,
  });
}

export function trackQueueJobStarted(item: unknown): number {
  const now = Date.now();
  const created = itemOf(item).createdAt;
  const createdMs = typeof created === 'string' ? Date.parse(created) : Number.NaN;
  captureAnalyticsEvent('queue.job_started', {
    job_type: jobType(item),
    execution_mode: executionMode(item),
    queue_wait_ms: Number.isNaN(createdMs) ? 0 : Math.max(0, now - createdMs),
    source_resolution_bucket: bucketResolution(itemOf(item).dimensions),
    duration_bucket_s: bucketDurationSeconds(durationSeconds(item)),
  });
  return now;
}

export function trackQueueJobCompleted(item: unknown, startedAt: number): void {
  const total = Math.max(0, Date.now() - startedAt);
  captureAnalyticsEvent('queue.job_completed', {
    job_type: jobType(item),
    execution_mode: executionMode(item),
    total_duration_ms: total,
    output_resolution_bucket: bucketResolution(itemOf(item).dimensions),
  });
  let tracked = false;
  try {
    tracked = window.localStorage.getItem(FIRST_OUTPUT_KEY) === '1';
  } catch {
    tracked = false;
  }
  if (tracked) return;
  captureAnalyticsEvent('onboarding.first_successful_output', {
    job_type: jobType(item),
    execution_mode: executionMode(item),
    time_to_first_output_ms: total,
  });
  try {
    window.localStorage.setItem(FIRST_OUTPUT_KEY, '1');
  } catch {
    // A refused write only means the event may be captured once more.
  }
}

export function trackQueueJobFailed(item: unknown, error: unknown, stage: string): void {
  captureAnalyticsEvent('queue.job_failed', {
    job_type: jobType(item),
    execution_mode: executionMode(item),
    failure_stage: stage,
    error_code: summarizeErrorCode(error),
    retryable: false,
  });
}

export function trackQueueJobCancelled(item: unknown, elapsedMs: number, cancelStage: string): void {
  captureAnalyticsEvent('queue.job_cancelled', {
    job_type: jobType(item),
    execution_mode: executionMode(item),
    cancel_stage: cancelStage,
    elapsed_ms: Math.max(0, Math.round(elapsedMs)),
  });
}

export function trackCloudRunRequested(jobTypeName: string, gpuType: string, estimatedMinutes?: number): void {
  captureAnalyticsEvent('cloud.run_requested', {
    job_type: jobTypeName || 'unknown',
    estimated_cost_bucket: bucketEstimatedCost(estimatedMinutes),
    estimated_duration_bucket: bucketDurationSeconds(estimatedMinutes === undefined ? undefined : estimatedMinutes * 60),
    gpu_type: gpuType || 'unknown',
  });
}

export function trackCloudJobStateChanged(stateName: string, jobTypeName: string, gpuType: string): void {
  captureAnalyticsEvent('cloud.job_state_changed', {
    state: stateName,
    provider: 'modal',
    job_type: jobTypeName,
    gpu_type: gpuType || 'unknown',
  });
}

export function trackSettingChanged(key: string, oldValue: unknown, newValue: unknown): void {
  if (Object.is(oldValue, newValue)) return;
  captureAnalyticsEvent('settings.changed', {
    setting_key: key,
    old_value_bucket: bucketSettingValue(oldValue),
    new_value_bucket: bucketSettingValue(newValue),
    scope: 'global',
  });
}

/** The queue run's reports, as the queue processor calls them. */
export const queueAnalytics = {
  jobStarted: (item: unknown) => void trackQueueJobStarted(item),
  jobCompleted: (item: unknown, durationMs: number) => trackQueueJobCompleted(item, Date.now() - durationMs),
  jobCancelled: (item: unknown, durationMs: number, reason: string) => trackQueueJobCancelled(item, durationMs, reason),
  jobFailed: (item: unknown, _durationMs: number, phase: string, message: string) => trackQueueJobFailed(item, message, phase),
};
