/**
 * Turns one frame request into a back-end call (a plain source frame, or a
 * rendered frame of the plan's effects) and keeps the answers in a small cache.
 */

import { extractPreviewFrame, renderStudioPreview, toAssetUrl } from '../../../frontendCommandBridge';
import type { RenderStudioPreviewResult, StudioPlan } from '../../../bridge/records';
import type { CompiledStudioPlan, StudioCompareMode, StudioPlanSegment } from '../studioGraphTypes';

export type StudioPreviewQuality = 'fast' | 'accurate';

export const PREVIEW_WINDOW_SECONDS = 0.1;
export const PREVIEW_MAX_RESOLUTION = 0;
export const PREVIEW_IDLE_TIMEOUT_MS = 45000;
export const DEFAULT_MAX_CACHED_FRAMES = 64;

export interface StudioPreviewRequest {
  plan: CompiledStudioPlan;
  timelineTime: number;
  compareMode: StudioCompareMode;
  variantId?: string;
  runId?: string;
  applyEffects?: boolean;
  quality?: StudioPreviewQuality;
  warmRunnerEnabled?: boolean;
}

export interface StudioPreviewResponse {
  framePath: string;
  frameUrl: string;
  cacheKey: string;
  fromCache: boolean;
  renderMs: number;
  processedStepCount: number;
  quality: StudioPreviewQuality;
  warmHit?: boolean;
  workerReuseCount?: number;
  runnerReused?: boolean;
  runnerKey?: string | null;
  warmStartMs?: number;
  timings?: RenderStudioPreviewResult['timings'];
}

/** 32-bit FNV-1a over UTF-16 code units, in hexadecimal without padding. */
export function clientHash(text: string): string {
  let hash = 2166136261;
  for (let i = 0; i < text.length; i += 1) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 16777619) >>> 0;
  }
  return hash.toString(16);
}

/** Among the segments covering the time, the one on the lowest track order, then nearest its start. */
export function findActiveSegment(plan: CompiledStudioPlan, time: number): StudioPlanSegment | undefined {
  return plan.segments
    .filter((segment) => segment.timeline.start <= time && time <= segment.timeline.end)
    .map((segment, index) => ({ segment, index }))
    .sort(
      (a, b) =>
        a.segment.timeline.trackOrder - b.segment.timeline.trackOrder ||
        Math.abs(time - a.segment.timeline.start) - Math.abs(time - b.segment.timeline.start) ||
        a.index - b.index,
    )[0]?.segment;
}

export function sourceTimeOf(segment: StudioPlanSegment, time: number): number {
  const clamped = Math.min(segment.timeline.end, Math.max(segment.timeline.start, time));
  return clamped - segment.timeline.start + segment.source.startTime;
}

export function clientCacheKey(request: StudioPreviewRequest, segment: StudioPlanSegment, sourceTime: number): string {
  const summary = JSON.stringify({
    projectId: request.plan.projectId,
    version: request.plan.version,
    segmentCount: request.plan.segments.length,
    effectsSignature: segment.resolvedEffects.map((node) => `${node.scope}:${JSON.stringify(node.step)}`).join('|'),
  });
  return [
    clientHash(segment.source.clipPath),
    clientHash(summary),
    sourceTime.toFixed(3),
    request.compareMode,
    request.variantId ?? 'default',
    request.applyEffects === false ? 'raw' : 'fx',
    request.quality ?? 'accurate',
  ].join(':');
}

interface CacheEntry {
  key: string;
  response: StudioPreviewResponse;
  createdAt: number;
}

export class StudioPreviewOrchestrator {
  private readonly cache = new Map<string, CacheEntry>();

  constructor(private readonly maxEntries = DEFAULT_MAX_CACHED_FRAMES) {}

  clear(): void {
    this.cache.clear();
  }

  get size(): number {
    return this.cache.size;
  }

  async requestFrame(request: StudioPreviewRequest): Promise<StudioPreviewResponse | undefined> {
    const segment = findActiveSegment(request.plan, request.timelineTime);
    if (!segment) return undefined;
    const sourceTime = sourceTimeOf(segment, request.timelineTime);
    const cacheKey = clientCacheKey(request, segment, sourceTime);
    const cached = this.cache.get(cacheKey);
    if (cached) return { ...cached.response, fromCache: true };
    const started = Date.now();
    const applyEffects = request.applyEffects !== false;
    let response: StudioPreviewResponse;
    if (!applyEffects || segment.resolvedEffects.length === 0) {
      const framePath = await extractPreviewFrame(segment.source.clipPath, sourceTime);
      response = {
        framePath,
        frameUrl: frameUrlOf(framePath),
        cacheKey,
        fromCache: false,
        renderMs: Date.now() - started,
        processedStepCount: applyEffects ? segment.resolvedEffects.length : 0,
        quality: 'accurate',
      };
    } else {
      const answer = await renderStudioPreview({
        plan: request.plan as unknown as StudioPlan,
        ...(request.runId !== undefined ? { runId: request.runId } : {}),
        timelineTime: request.timelineTime,
        windowSeconds: PREVIEW_WINDOW_SECONDS,
        maxPreviewResolution: PREVIEW_MAX_RESOLUTION,
        applyEffects: true,
        ...(request.warmRunnerEnabled !== undefined ? { warmRunnerEnabled: request.warmRunnerEnabled } : {}),
        warmRunnerIdleTimeoutMs: PREVIEW_IDLE_TIMEOUT_MS,
      });
      response = {
        framePath: answer.framePath,
        frameUrl: frameUrlOf(answer.framePath),
        cacheKey,
        fromCache: false,
        renderMs: Date.now() - started,
        processedStepCount: segment.resolvedEffects.length,
        quality: request.quality ?? 'accurate',
        warmHit: answer.warmHit,
        workerReuseCount: answer.workerReuseCount,
        runnerReused: answer.runnerReused,
        runnerKey: answer.runnerKey ?? null,
        warmStartMs: answer.warmStartMs,
        timings: answer.timings,
      };
    }
    this.cache.set(cacheKey, { key: cacheKey, response, createdAt: Date.now() });
    while (this.cache.size > this.maxEntries) {
      let oldest: CacheEntry | undefined;
      for (const entry of this.cache.values()) if (!oldest || entry.createdAt < oldest.createdAt) oldest = entry;
      if (!oldest) break;
      this.cache.delete(oldest.key);
    }
    return response;
  }
}

function frameUrlOf(path: string): string {
  try {
    return toAssetUrl(path);
  } catch {
    return path;
  }
}

/** A failure as the preview shows it. */
export function friendlyPreviewError(message: string): string {
  const lower = message.toLowerCase();
  if (lower.includes('havsfunc')) {
    return 'Preview pipeline dependency missing (havsfunc). Disable QTGMC in this segment or install the missing runtime dependency.';
  }
  if (lower.includes('bob: function does not take argument')) return 'QTGMC preview is incompatible with the current runtime plugin build.';
  if (lower.includes('ffmpeg failed')) return 'Preview render failed in backend. Remove the failing effect and retry.';
  return message.length > 240 ? `${message.slice(0, 240)}...` : message;
}
