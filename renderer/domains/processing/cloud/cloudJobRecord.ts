/** The cloud job record as the control plane and the backend database answer it, and what it means. */

import type { ProcessingStage } from '../telemetry/records';

/** Every field is optional and counts only with its expected type. */
export interface CloudJobSnapshot {
  jobId?: unknown;
  status?: unknown;
  frame?: unknown;
  total?: unknown;
  fps?: unknown;
  eta?: unknown;
  progress?: unknown;
  outputPath?: unknown;
  outputKey?: unknown;
  exitCode?: unknown;
  lastLog?: unknown;
  createdAt?: unknown;
  updatedAt?: unknown;
}

export interface CloudJobFields {
  /** Lower-cased; empty when the record has none. */
  status: string;
  frame?: number;
  total?: number;
  fps?: number;
  eta?: number;
  progress?: number;
  /** Present only when not empty: marks a usable output. */
  outputKey?: string;
  exitCode?: number;
  lastLog?: string;
  createdAt?: number;
}

export const CLOUD_OUTPUT_KEY_GRACE_MS = 15_000;
export const CLOUD_AMBIGUOUS_FAILURE_GRACE_MS = 10_000;
export const CLOUD_POLL_INTERVAL_MS = 750;
export const CLOUD_COMPLETED_REREAD_MS = 500;
export const CLOUD_POLL_LIMIT_MS = 6 * 60 * 60 * 1000;

const num = (value: unknown): number | undefined => (typeof value === 'number' && Number.isFinite(value) ? value : undefined);
const text = (value: unknown): string | undefined => (typeof value === 'string' ? value : undefined);

export function isRecordObject(value: unknown): value is CloudJobSnapshot {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

export function readCloudJobFields(record: CloudJobSnapshot | null | undefined): CloudJobFields {
  const r = record ?? {};
  const outputKey = text(r.outputKey);
  return {
    status: (text(r.status) ?? '').toLowerCase(),
    frame: num(r.frame),
    total: num(r.total),
    fps: num(r.fps),
    eta: num(r.eta),
    progress: num(r.progress),
    outputKey: outputKey && outputKey.trim() !== '' ? outputKey : undefined,
    exitCode: num(r.exitCode),
    lastLog: text(r.lastLog),
    createdAt: num(r.createdAt),
  };
}

export const isStoppedStatus = (status: string) => status === 'stopped' || status === 'canceled' || status === 'cancelled';

/** The stage a status change shows; "running" only once work is visible. */
export function stageForStatus(fields: CloudJobFields): ProcessingStage | null {
  switch (fields.status) {
    case 'preparing':
    case 'uploading':
    case 'provisioning':
    case 'building':
      return fields.status;
    case 'running':
      return (fields.frame ?? 0) > 0 || (fields.fps ?? 0) > 0 || (fields.progress ?? 0) > 0 ? 'processing' : null;
    case 'completed':
      return 'finalizing';
    default:
      return null;
  }
}

/** The "processing-stats" payload of a record: the job id and the known counters; null when only the id is known. */
export function statsPayload(jobId: string, fields: CloudJobFields, progress = fields.progress): Record<string, unknown> | null {
  const payload: Record<string, unknown> = { jobId };
  for (const [key, value] of [
    ['frame', fields.frame],
    ['total', fields.total],
    ['fps', fields.fps],
    ['eta', fields.eta],
    ['progress', progress],
  ] as const) {
    if (value !== undefined) payload[key] = value;
  }
  if (fields.status !== '') payload.status = fields.status;
  return Object.keys(payload).length > 1 ? payload : null;
}

export function snapshotKey(fields: CloudJobFields): string {
  return JSON.stringify([fields.status, fields.frame, fields.total, fields.fps, fields.eta, fields.progress]);
}

export interface FailureDecision {
  terminal: boolean;
  failedSeenAt: number | null;
}

/** A "failed" record is final at once with a non-zero exit code, otherwise only after 10 s of "failed" rounds. */
export function evaluateCloudFailureStatus(input: {
  status: string;
  exitCode?: number | null;
  outputKey?: string | null;
  failedSeenAt: number | null;
  now: number;
}): FailureDecision {
  if (input.status !== 'failed') return { terminal: false, failedSeenAt: null };
  if (input.outputKey && input.outputKey.trim() !== '') return { terminal: false, failedSeenAt: null };
  if (typeof input.exitCode === 'number' && Number.isFinite(input.exitCode) && input.exitCode !== 0) {
    return { terminal: true, failedSeenAt: input.failedSeenAt };
  }
  if (input.failedSeenAt === null) return { terminal: false, failedSeenAt: input.now };
  if (input.now - input.failedSeenAt < CLOUD_AMBIGUOUS_FAILURE_GRACE_MS) return { terminal: false, failedSeenAt: input.failedSeenAt };
  return { terminal: true, failedSeenAt: input.failedSeenAt };
}

/** Percent of a record, rounded up and clamped to 0..100; undefined when unknown. */
export function computeCloudProgress(fields: CloudJobFields): number | undefined {
  let value: number | undefined;
  if (fields.progress !== undefined) value = fields.progress;
  else if (fields.frame !== undefined && fields.total !== undefined && fields.total > 0) value = (fields.frame / fields.total) * 100;
  if (value === undefined) return undefined;
  return Math.min(100, Math.max(0, Math.ceil(value)));
}
