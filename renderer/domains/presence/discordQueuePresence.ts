/**
 * Turns the queue processor's work into the two lines of the Discord presence:
 * once when a run starts, once when it ends or stops, and, while an item or a
 * studio export runs, every 5 seconds when the lines have changed.
 */

import { setDiscordActivity } from './discordRpcService';
import { resolveEngineDisplayName, resolveModelDisplayName } from '../models/displayNames';
import { applyResumeAdjustedProgress, getResumeBaselinePercent, resolvePipelineParentId } from '../processing/queue/displayProgress';
import { getQueueItemOutputSettingsLabel, QUEUE_ITEM_TYPE_LABELS } from '../processing/queue/itemLabels';
import { getQueueState } from '../processing/queue/queueStore';
import type { QueueItem } from '../processing/queue/types';
import { getProgressState, type ProgressState } from '../processing/telemetry/progressStore';
import { createStore } from '../../utils/createStore';

export const MAX = 128;
export const DISCORD_PRESENCE_UPDATE_INTERVAL_MS = 5000;
const PRODUCT_LINE = 'tavro — AI Video Enhancement';
const SEP = ' · ';

export interface DiscordQueuePresenceContext {
  pipelineStep?: number;
  pipelineTotal?: number;
}

export interface PresenceLines {
  state: string;
  details: string;
}

type PresenceTracked =
  | { kind: 'item'; itemId: string; snapshot: QueueItem; ctx?: DiscordQueuePresenceContext }
  | { kind: 'studio' };

interface PresenceTracking {
  /** What the presence follows: a queue item or a studio export. */
  tracked: PresenceTracked | null;
  intervalId: ReturnType<typeof setInterval> | null;
  /** The lines last sent, not sent again. */
  lastSent: PresenceLines | null;
}

const tracking = createStore<PresenceTracking>({ tracked: null, intervalId: null, lastSent: null });

/** At most 128 UTF-16 units: a longer text keeps its first 127 and gets "…". */
export function truncate(text: string): string {
  return text.length <= MAX ? text : `${text.slice(0, MAX - 1)}…`;
}

export function compactEta(eta: string): string {
  const trimmed = eta.trim();
  return trimmed.length > 24 ? `${trimmed.slice(0, 21)}…` : trimmed;
}

export function labelForType(type: string | undefined | null): string {
  if (!type) return 'Processing';
  const known = QUEUE_ITEM_TYPE_LABELS[type];
  if (known) return known;
  return type
    .replace(/_/g, ' ')
    .split(' ')
    .map((word) => (word ? word[0]!.toUpperCase() + word.slice(1) : word))
    .join(' ');
}

const asNumber = (value: unknown): number => (typeof value === 'number' && !Number.isNaN(value) ? value : 0);
const roundHalfUp = (value: number): number => Math.floor(value + 0.5);

export function resolveDiscordProgressPercent(item: QueueItem, progress: ProgressState): number {
  const raw = asNumber(progress.progress);
  const frames = asNumber(progress.currentFrame);
  const total = asNumber(progress.totalFrames);
  if (raw > 0) return applyResumeAdjustedProgress(item, raw);
  if (total > 0 && frames > 0) return applyResumeAdjustedProgress(item, Math.min(100, (frames / total) * 100));
  if (item.status === 'processing') return getResumeBaselinePercent(item);
  return Math.min(100, roundHalfUp(asNumber(item.progress)));
}

function dimensionsText(text: string | undefined): string {
  return (text ?? '').replace(/\s+/g, '').replace(/[xX]/g, '×');
}

export function formatQueueItemDiscordPresence(
  item: QueueItem,
  ctx: DiscordQueuePresenceContext | undefined,
  progress: ProgressState,
): PresenceLines {
  let headline = labelForType(item.type);
  if (ctx?.pipelineStep && ctx?.pipelineTotal) headline = `[${ctx.pipelineStep}/${ctx.pipelineTotal}] ${headline}`;
  headline += SEP + getQueueItemOutputSettingsLabel(item);
  const percent = resolveDiscordProgressPercent(item, progress);
  if (item.status === 'processing' || percent > 0) headline += `${SEP}${percent}%`;

  const parts: string[] = [];
  const eta = compactEta(progress.etaText ?? '');
  if (eta) parts.push(eta);
  const engine = item.engine ? resolveEngineDisplayName(item.engine, item.backend) : '';
  if (engine) parts.push(engine);
  const model = item.model ? resolveModelDisplayName(item.model, item.engine) : '';
  if (model) parts.push(`${model}${SEP}${item.fp16 ? 'FP16' : 'FP32'}`);
  const dimensions = dimensionsText(item.dimensions || progress.dimensions);
  if (dimensions) parts.push(dimensions);
  if (item.useModal) parts.push('Cloud');
  return { details: truncate(headline), state: truncate(parts.length ? parts.join(SEP) : PRODUCT_LINE) };
}

export function formatStudioDiscordPresence(progress: ProgressState): PresenceLines {
  let percent = Math.min(100, roundHalfUp(asNumber(progress.progress)));
  if (!(percent > 0)) {
    const total = asNumber(progress.totalFrames);
    percent = total > 0 ? Math.min(100, roundHalfUp((asNumber(progress.currentFrame) / total) * 100)) : 0;
  }
  const eta = compactEta(progress.etaText ?? '');
  return {
    details: truncate(`Studio export${SEP}${percent}%`),
    state: truncate(eta ? `Video editor${SEP}${eta}` : 'Video editor'),
  };
}

const PARENT_FIELDS = [
  'progress',
  'status',
  'resumeBaseSeconds',
  'resumeProgressPercent',
  'resumeTempInputPath',
  'resumeFrame',
  'resumeTotalFrames',
] as const;

export function mergeLiveQueueItem(snapshot: QueueItem): QueueItem {
  const { items } = getQueueState();
  const live = items.find((item) => item.id === snapshot.id);
  if (live) return { ...snapshot, ...live };
  const parentId = resolvePipelineParentId(snapshot.id);
  const parent = parentId === undefined ? undefined : items.find((item) => item.id === parentId);
  if (!parent) return snapshot;
  const merged: QueueItem = { ...snapshot };
  for (const field of PARENT_FIELDS) (merged as Record<string, unknown>)[field] = parent[field];
  merged.duration = parent.duration ?? snapshot.duration;
  return merged;
}

export function flushDiscordPresence(): void {
  const { tracked, lastSent } = tracking.get();
  if (!tracked) return;
  const progress = getProgressState();
  const pair =
    tracked.kind === 'studio'
      ? formatStudioDiscordPresence(progress)
      : formatQueueItemDiscordPresence(mergeLiveQueueItem(tracked.snapshot), tracked.ctx, progress);
  if (lastSent && lastSent.state === pair.state && lastSent.details === pair.details) return;
  tracking.update({ lastSent: pair });
  void setDiscordActivity(pair.state, pair.details);
}

function clearPresenceTracking(): void {
  const { intervalId } = tracking.get();
  if (intervalId !== null) clearInterval(intervalId);
  tracking.update({ intervalId: null, tracked: null, lastSent: null });
}

function startPresenceInterval(): void {
  const { intervalId } = tracking.get();
  if (intervalId !== null) clearInterval(intervalId);
  flushDiscordPresence();
  tracking.update({ intervalId: setInterval(flushDiscordPresence, DISCORD_PRESENCE_UPDATE_INTERVAL_MS) });
}

export function setDiscordQueueItemPresence(item: QueueItem, ctx?: DiscordQueuePresenceContext): void {
  clearPresenceTracking();
  tracking.update({ tracked: { kind: 'item', itemId: item.id, snapshot: { ...item }, ...(ctx ? { ctx } : {}) } });
  startPresenceInterval();
}

export function setDiscordStudioExportPresence(): void {
  clearPresenceTracking();
  tracking.update({ tracked: { kind: 'studio' } });
  startPresenceInterval();
}

export function setDiscordIdlePresence(): void {
  clearPresenceTracking();
  void setDiscordActivity('Idle', PRODUCT_LINE);
}

export function setDiscordQueueRunStartedPresence(jobCount: number): void {
  clearPresenceTracking();
  const details = jobCount === 1 ? 'Processing 1 job' : `Processing ${jobCount} jobs`;
  void setDiscordActivity(PRODUCT_LINE, truncate(details));
}

/** The presence calls in the shape the queue processor reports through. */
export const discordQueuePresence = {
  queueRunStarted: (count: number) => setDiscordQueueRunStartedPresence(count),
  queueItem: (item: unknown, step?: DiscordQueuePresenceContext) => setDiscordQueueItemPresence(item as QueueItem, step),
  studioExport: () => setDiscordStudioExportPresence(),
  idle: () => setDiscordIdlePresence(),
};
