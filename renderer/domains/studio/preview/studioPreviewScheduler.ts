/**
 * Decides when the output surface asks for a frame: debounce, one queued
 * request, forced refreshes that cancel the back-end runs no longer wanted,
 * and turns results and failures into frame URLs, a diagnostics line and a run
 * state. The preview component drives it through `useStudioPreviewFrames`.
 */

import { cancelStudioRun } from '../../../frontendCommandBridge';
import type { StudioRunState } from '../store/studioSessionStore';
import type { CompiledStudioPlan, StudioCompareMode } from '../studioGraphTypes';
import { friendlyPreviewError, StudioPreviewOrchestrator, type StudioPreviewRequest, type StudioPreviewResponse } from './studioPreviewOrchestrator';
import { withTimeout } from '../../../shared/withTimeout';
import { createStore } from '../../../utils/createStore';

export type PreviewSurface = 'live' | 'output';
export type PreviewViewMode = 'output' | 'compare_ab' | 'compare_split' | 'compare_slider';

export const OUTPUT_TIMEOUT_MS = 90000;
export const REFERENCE_TIMEOUT_MS = 15000;
export const OUTPUT_TIMEOUT_TEXT = 'Preview render timed out. Try fewer effects for comparison.';
export const REFERENCE_TIMEOUT_TEXT = 'Reference frame render timed out.';
export const PROCESSED_TIMEOUT_TEXT = 'Processed comparison frame timed out. Try fewer effects.';

export interface PreviewFrameState {
  surface: PreviewSurface;
  viewMode: PreviewViewMode;
  leftFrameUrl: string | null;
  rightFrameUrl: string | null;
  isStaleComparisonFrame: boolean;
  isLoadingFrame: boolean;
  previewDiagnostics: string;
  runState: StudioRunState;
}

export interface PreviewInputs {
  plan: CompiledStudioPlan;
  signature: string;
  hasClips: boolean;
  warmRunnerEnabled: boolean;
  playhead: number;
}

interface QueuedRequest {
  mode: PreviewViewMode;
  time: number;
  force: boolean;
}

export interface SchedulerDeps {
  orchestrator: StudioPreviewOrchestrator;
  cancelRun(runId: string): Promise<unknown>;
  onRunState?(state: StudioRunState): void;
  onViewMode?(mode: PreviewViewMode | 'live'): void;
  now(): number;
}

const COMPARE_MODE: Record<PreviewViewMode, StudioCompareMode> = {
  output: 'single',
  compare_ab: 'ab',
  compare_split: 'split',
  compare_slider: 'split',
};

const COMPARE_LABEL: Record<string, string> = {
  compare_slider: 'Compare slider',
  compare_split: 'Compare split',
  compare_ab: 'Compare A/B',
};

class TimeoutError extends Error {}


const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));
const randomPart = () => Math.random().toString(36).slice(2, 8).padEnd(6, '0');

export class StudioPreviewScheduler {
  /** What the preview shows; the component follows it with `useStore`. */
  readonly frames = createStore<PreviewFrameState>({
    surface: 'live',
    viewMode: 'output',
    leftFrameUrl: null,
    rightFrameUrl: null,
    isStaleComparisonFrame: false,
    isLoadingFrame: false,
    previewDiagnostics: '',
    runState: 'idle',
  });
  private inputs: PreviewInputs | null = null;
  private counter = 0;
  private inFlight = false;
  private lastKey: string | null = null;
  private queued: QueuedRequest | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private readonly running = new Set<string>();
  private disposed = false;

  constructor(private readonly deps: SchedulerDeps) {}

  static create(): StudioPreviewScheduler {
    return new StudioPreviewScheduler({ orchestrator: new StudioPreviewOrchestrator(), cancelRun: cancelStudioRun, now: () => Date.now() });
  }

  getState(): PreviewFrameState {
    return this.frames.get();
  }

  private set(patch: Partial<PreviewFrameState>): void {
    this.frames.update(patch);
    if (patch.runState) this.deps.onRunState?.(patch.runState);
  }

  /** New plan, clips, setting or playhead: schedules with the debounce on the output surface. */
  setInputs(inputs: PreviewInputs, scrubbing: boolean): void {
    const previous = this.inputs;
    this.inputs = inputs;
    if (previous && previous.signature !== inputs.signature) this.lastKey = null;
    if (this.getState().surface === 'output' && !scrubbing) this.requestFrames(this.getState().viewMode, inputs.playhead, {});
  }

  setScrubbing(scrubbing: boolean, wasScrubbing: boolean): void {
    if (this.getState().surface !== 'output' || scrubbing === wasScrubbing) return;
    if (scrubbing) {
      this.clearTimer();
      this.queued = null;
      void this.cancelRunning();
      this.set({ leftFrameUrl: null, rightFrameUrl: null, isStaleComparisonFrame: false });
    } else {
      this.set({ leftFrameUrl: null, rightFrameUrl: null, isStaleComparisonFrame: false });
      this.requestFrames(this.getState().viewMode, this.inputs?.playhead ?? 0, { immediate: true, force: true });
    }
  }

  private clearTimer(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  requestFrames(mode: PreviewViewMode, time: number, options: { immediate?: boolean; force?: boolean }): void {
    if (this.getState().surface !== 'output' || this.disposed) return;
    this.clearTimer();
    const request = { mode, time, force: Boolean(options.force) };
    if (this.inFlight) {
      this.queued = request;
      if (request.force) {
        this.set({ previewDiagnostics: 'Rendering...', runState: 'preparing' });
        void this.cancelRunning();
      }
      return;
    }
    const debounce = options.immediate ? 0 : (this.inputs?.plan.previewPolicy.debounceMs ?? 150);
    if (debounce === 0) void this.execute(request);
    else this.timer = setTimeout(() => void this.execute(request), debounce);
  }

  private async cancelRunning(): Promise<void> {
    const ids = [...this.running];
    this.running.clear();
    await Promise.all(ids.map((id) => this.deps.cancelRun(id).catch(() => undefined)));
  }

  private runId(suffix: string): string {
    return `studio-preview-${this.deps.now()}-${randomPart()}-${suffix}`;
  }

  private async execute(request: QueuedRequest): Promise<void> {
    this.timer = null;
    const inputs = this.inputs;
    if (!inputs) return;
    if (!inputs.hasClips || inputs.plan.segments.length === 0) {
      this.set({ leftFrameUrl: null, rightFrameUrl: null, isStaleComparisonFrame: false, previewDiagnostics: 'No clips available for preview', runState: 'idle' });
      return;
    }
    const key = [request.mode, request.time.toFixed(4), inputs.signature, inputs.plan.projectId, inputs.plan.segments.length].join(':');
    if (!request.force && key === this.lastKey) return;
    this.inFlight = true;
    this.counter += 1;
    const number = this.counter;
    const current = () => number === this.counter;
    try {
      if (request.force) await this.cancelRunning();
      this.set({ isLoadingFrame: true, runState: 'preparing', previewDiagnostics: 'Preparing studio preview...' });
      this.set({ runState: 'rendering' });
      const base: Omit<StudioPreviewRequest, 'applyEffects'> = { plan: inputs.plan, timelineTime: request.time, compareMode: COMPARE_MODE[request.mode] };
      if (request.mode === 'output') {
        const runId = this.runId('output');
        this.running.add(runId);
        const answer = await withTimeout(
          this.deps.orchestrator.requestFrame({ ...base, runId, applyEffects: true, warmRunnerEnabled: inputs.warmRunnerEnabled }),
          OUTPUT_TIMEOUT_MS,
          () => new TimeoutError(OUTPUT_TIMEOUT_TEXT),
        );
        this.running.delete(runId);
        if (!current()) return;
        if (answer) {
          this.set({
            leftFrameUrl: answer.frameUrl,
            rightFrameUrl: null,
            isStaleComparisonFrame: false,
            previewDiagnostics: `Output: ${answer.renderMs} ms${answer.fromCache ? ' (cache)' : ''}`,
            runState: 'ready',
          });
        } else {
          this.set({ leftFrameUrl: null, rightFrameUrl: null, previewDiagnostics: 'No active segment at playhead', runState: 'degraded' });
        }
      } else {
        await this.executeCompare(request, base, inputs, current);
        if (!current()) return;
      }
      this.lastKey = key;
    } catch (error) {
      if (current()) {
        console.error('[StudioPreview] Failed to request frame:', error);
        this.set({ leftFrameUrl: null, rightFrameUrl: null, previewDiagnostics: `preview failed: ${friendlyPreviewError(messageOf(error))}`, runState: 'failed' });
      }
    } finally {
      if (current()) this.set({ isLoadingFrame: false });
      this.inFlight = false;
      const next = this.queued;
      this.queued = null;
      if (next && !this.disposed) void this.execute(next);
    }
  }

  private async executeCompare(
    request: QueuedRequest,
    base: Omit<StudioPreviewRequest, 'applyEffects'>,
    inputs: PreviewInputs,
    current: () => boolean,
  ): Promise<void> {
    const runId = this.runId('compare');
    this.running.add(runId);
    const settle = <T>(promise: Promise<T>) =>
      promise.then(
        (value) => ({ value, error: null as unknown }),
        (error: unknown) => ({ value: undefined, error }),
      );
    const [reference, processed] = await Promise.all([
      settle(withTimeout(this.deps.orchestrator.requestFrame({ ...base, applyEffects: false }), REFERENCE_TIMEOUT_MS, () => new TimeoutError(REFERENCE_TIMEOUT_TEXT))),
      settle(
        withTimeout(
          this.deps.orchestrator.requestFrame({ ...base, runId, variantId: 'comparison', applyEffects: true, warmRunnerEnabled: inputs.warmRunnerEnabled }),
          OUTPUT_TIMEOUT_MS,
          () => new TimeoutError(PROCESSED_TIMEOUT_TEXT),
        ),
      ),
    ]);
    this.running.delete(runId);
    if (!current()) return;
    const left = reference.value?.frameUrl ?? this.getState().leftFrameUrl;
    const preserved = !processed.value && this.getState().rightFrameUrl !== null;
    const right = processed.value?.frameUrl ?? this.getState().rightFrameUrl;
    const friendly = (error: unknown) => (error ? friendlyPreviewError(messageOf(error)) : null);
    if (processed.value) {
      const answer: StudioPreviewResponse = processed.value;
      this.set({
        leftFrameUrl: left,
        rightFrameUrl: right,
        isStaleComparisonFrame: false,
        previewDiagnostics: `${COMPARE_LABEL[request.mode]}: ${answer.processedStepCount} step(s), ${answer.renderMs} ms${answer.fromCache ? ' (cache)' : ''}`,
        runState: 'ready',
      });
    } else if (reference.value) {
      this.set({
        leftFrameUrl: left,
        rightFrameUrl: right,
        isStaleComparisonFrame: preserved,
        previewDiagnostics: `Comparison degraded: ${friendly(processed.error) ?? 'processed frame unavailable'}`,
        runState: 'degraded',
      });
    } else {
      const reason = friendly(processed.error) ?? friendly(reference.error);
      this.set({
        leftFrameUrl: left,
        rightFrameUrl: right,
        isStaleComparisonFrame: false,
        previewDiagnostics: `No comparison frame at playhead${reason ? `: ${reason}` : ''}`,
        runState: 'failed',
      });
    }
  }

  handleSurfaceChange(surface: PreviewSurface): void {
    this.clearTimer();
    this.queued = null;
    this.set({ surface, isStaleComparisonFrame: false });
    if (surface === 'live') {
      this.deps.onViewMode?.('live');
      this.set({ leftFrameUrl: null, rightFrameUrl: null, previewDiagnostics: 'Live playback', runState: 'idle' });
      return;
    }
    this.deps.onViewMode?.(this.getState().viewMode);
    this.requestFrames(this.getState().viewMode, this.inputs?.playhead ?? 0, { immediate: true, force: true });
  }

  handleViewModeChange(mode: PreviewViewMode): void {
    const previous = this.getState().viewMode;
    this.set({ viewMode: mode });
    this.deps.onViewMode?.(this.getState().surface === 'live' ? 'live' : mode);
    if (this.getState().surface === 'live') return;
    const { leftFrameUrl, rightFrameUrl } = this.getState();
    const wasCompare = previous !== 'output';
    const isCompare = mode !== 'output';
    if (wasCompare && isCompare && leftFrameUrl && rightFrameUrl) return;
    if (wasCompare && !isCompare && (rightFrameUrl || leftFrameUrl)) {
      this.set({ leftFrameUrl: rightFrameUrl ?? leftFrameUrl, rightFrameUrl: null });
      return;
    }
    if (!wasCompare && isCompare && leftFrameUrl && !rightFrameUrl) this.set({ rightFrameUrl: leftFrameUrl });
    this.requestFrames(mode, this.inputs?.playhead ?? 0, { immediate: true });
  }

  refreshFrame(): void {
    this.requestFrames(this.getState().viewMode, this.inputs?.playhead ?? 0, { immediate: true, force: true });
  }

  dispose(): void {
    this.disposed = true;
    this.clearTimer();
    for (const id of this.running) void this.deps.cancelRun(id).catch(() => undefined);
    this.running.clear();
  }
}
