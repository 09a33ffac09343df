/**
 * Reads the back end's log payloads and statistics into the live picture of
 * the running item: stage, FPS, frame counters, ETA and output path. A payload
 * may hold several lines (the back end batches standard-error lines); each
 * line is read on its own, in order, so later lines win.
 */

import type { QueueItem } from '../queue/types';
import { updateQueueState } from '../queue/queueStore';
import { appendTerminalLog } from '../../terminal/terminalStore';
import { getProgressState, updateProgressState, type ProgressState } from './progressStore';
import { ALL_STAGES, formatEta, LOCAL_STAGE_ORDER, type ProcessingStage, type SystemStats } from './records';
import { hasFrameResumeContext, mapResumeCounters } from './resumeMapping';
import { stopMarkOf } from '../queue/stopMarks';

/** The back end's line once the engine made every frame and only the encoder's tail is left. */
export const FRAMES_HANDED_OVER_LINE = '[tavro] Every frame is with the encoder; encoding the final output';

export interface Ref<T> {
  current: T;
}

export type StatsPatch = Partial<Omit<SystemStats, 'cpu' | 'gpu'>> & {
  cpu?: Partial<SystemStats['cpu']>;
  gpu?: Partial<Omit<SystemStats['gpu'], 'memory'>> & { memory?: Partial<SystemStats['gpu']['memory']> };
  [member: string]: unknown;
};

export interface LogParserTarget {
  pushStats(patch: StatsPatch): void;
  pushStage(stage: ProcessingStage): void;
  pushFps(fps: number): void;
  setCurrentFrame(frame: number): void;
  setTotalFrames(total: number): void;
  setActiveCloudJobId(jobId: string): void;
  statsRef: Ref<SystemStats>;
  currentItemRef: Ref<QueueItem | null>;
  latestProgressRef: Ref<number>;
  lastEtaUpdateRef: Ref<number>;
  latestFpsRef: Ref<number>;
}

/** Stage names a "processing-stage" event may force: every local and cloud stage. */
export const FORCED_STAGES: readonly string[] = ALL_STAGES;

const fpsText = (fps: number, decimals = 1) => `${fps.toFixed(decimals)} fps`;

function numeric(value: unknown): number | undefined {
  if (typeof value === 'number') return Number.isFinite(value) ? value : undefined;
  if (typeof value === 'string' && value.trim() !== '') {
    const n = Number(value);
    return Number.isFinite(n) ? n : undefined;
  }
  return undefined;
}

function isObject(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function parseJsonObject(line: string, unwrapped: string): Record<string, unknown> | null {
  try {
    const whole: unknown = JSON.parse(line);
    if (isObject(whole)) return whole;
  } catch {
    // not the whole line
  }
  const start = unwrapped.indexOf('{');
  if (start >= 0 && unwrapped.endsWith('}')) {
    try {
      const part: unknown = JSON.parse(unwrapped.slice(start));
      if (isObject(part)) return part;
    } catch {
      // not JSON
    }
  }
  return null;
}

/** A statistics payload in the view's shape; other members are copied as they are. */
export function normalizeStatsPayload(payload: unknown): StatsPatch {
  if (!isObject(payload)) return {};
  const result: StatsPatch = {};
  for (const [key, value] of Object.entries(payload)) if (key !== 'cpu' && key !== 'gpu') result[key] = value;
  const cpuIn = isObject(payload.cpu) ? payload.cpu : {};
  const gpuIn = isObject(payload.gpu) ? payload.gpu : {};
  const first = (...values: unknown[]) => {
    for (const value of values) {
      const n = numeric(value);
      if (n !== undefined) return n;
    }
    return undefined;
  };
  const cpu: Partial<SystemStats['cpu']> = {};
  const cpuUsage = first(cpuIn.usage, payload.cpu_usage, payload.cpuUsage);
  const cpuTemp = first(cpuIn.temperature, payload.cpu_temperature, payload.cpuTemperature);
  const cores = first(cpuIn.cores, payload.cpu_cores, payload.cpuCores);
  if (cpuUsage !== undefined) cpu.usage = cpuUsage;
  if (cpuTemp !== undefined) cpu.temperature = cpuTemp;
  if (cores !== undefined) cpu.cores = cores;
  if (Object.keys(cpu).length > 0) result.cpu = cpu;

  const memoryIn = isObject(gpuIn.memory) ? gpuIn.memory : {};
  const gpuUsage = first(gpuIn.usage, payload.gpu_usage, payload.gpuUsage);
  const gpuTemp = first(gpuIn.temperature, payload.gpu_temperature, payload.gpuTemperature);
  const used = first(memoryIn.used, gpuIn.memory_used, payload.gpu_memory_used, payload.gpuMemoryUsed);
  const total = first(memoryIn.total, gpuIn.memory_total, payload.gpu_memory_total, payload.gpuMemoryTotal);
  if ([gpuUsage, gpuTemp, used, total].some((value) => value !== undefined)) {
    const memory: Partial<SystemStats['gpu']['memory']> = {};
    if (used !== undefined) memory.used = used;
    if (total !== undefined) memory.total = total;
    result.gpu = { memory };
    if (gpuUsage !== undefined) result.gpu.usage = gpuUsage;
    if (gpuTemp !== undefined) result.gpu.temperature = gpuTemp;
  }
  return result;
}

export class LogParser {
  private stage: ProcessingStage = 'initializing';

  constructor(private readonly target: LogParserTarget) {}

  /** Starts the stage gate again, for a new queue item. */
  resetStage(): void {
    this.stage = 'initializing';
  }

  advanceStage(stage: ProcessingStage): void {
    const current = LOCAL_STAGE_ORDER.indexOf(this.stage);
    const next = LOCAL_STAGE_ORDER.indexOf(stage);
    if (next <= current) return;
    this.stage = stage;
    this.target.pushStage(stage);
  }

  /**
   * Whether the speed shown stays as it is: once the frames are made (the encoder's tail) and while
   * the run is being stopped, the encoder's figures say nothing of how fast frames are made.
   */
  private speedHeld(): boolean {
    return this.stage === 'finalizing' || Boolean(stopMarkOf(this.target.currentItemRef.current?.id));
  }

  forceStage(stage: ProcessingStage): void {
    this.stage = stage;
    this.target.pushStage(stage);
  }

  /** One "ffmpeg-log" style payload: every line on its own. */
  handlePayload(payload: unknown): void {
    if (typeof payload !== 'string') return;
    try {
      for (const line of payload.replace(/\r/g, '').split('\n')) {
        if (line.trim() !== '') this.handleLine(line.trim());
      }
    } catch (error) {
      console.error('[useLogParser] Error parsing log:', error);
    }
  }

  /** The running job's own frame counter, before any mapping onto a resumed item. */
  private takeRunFrames(frame: number, patch: Partial<ProgressState>): void {
    if (frame > getProgressState().runFrames) patch.runFrames = frame;
  }

  /**
   * Shows the frame counter. It never goes back within one job: the job's several counters (the
   * engine's frames made, FFmpeg's frames encoded) lag each other, and a resumed item's counter
   * starts at the kept frames. The progress store's counter is the floor; a new job resets it.
   */
  private showFrame(frame: number, patch: Partial<ProgressState>): void {
    const shown = Math.max(frame, getProgressState().currentFrame, patch.currentFrame ?? 0);
    this.target.setCurrentFrame(shown);
    patch.currentFrame = shown;
  }

  private applyCounters(frame: number, total: number | undefined, patch: Partial<ProgressState>): void {
    this.takeRunFrames(frame, patch);
    const mapped = mapResumeCounters(this.target.currentItemRef.current, frame, total);
    this.showFrame(mapped.frame, patch);
    if (mapped.total !== undefined && mapped.total > 0) {
      this.target.setTotalFrames(mapped.total);
      patch.totalFrames = mapped.total;
    }
  }

  private raiseProgress(progress: number, patch: Partial<ProgressState>): void {
    if (progress > this.target.latestProgressRef.current) {
      this.target.pushStats({ progress });
      patch.progress = progress;
    }
  }

  private takeFps(fps: number, patch: Partial<ProgressState>): void {
    this.target.latestFpsRef.current = fps;
    this.target.pushStats({ fps });
    patch.fpsValue = fps;
    patch.fpsText = fpsText(fps);
  }

  private takeEta(eta: number, patch: Partial<ProgressState>): void {
    this.target.pushStats({ eta });
    patch.etaText = formatEta(eta);
    this.target.lastEtaUpdateRef.current = Date.now();
  }

  private handleLine(line: string): void {
    const unwrapped = line.replace(/^\[vspipe\]\s*/i, '');
    if (/cascading\s+(\d+)\s+pass(es)?/i.test(unwrapped)) {
      const count = Number(/cascading\s+(\d+)\s+pass/i.exec(unwrapped)![1]);
      if (count > 1) this.advanceStage('graphing');
    } else if (unwrapped.toLowerCase().includes('[model][graph]')) {
      this.advanceStage('graphing');
    }

    const json = parseJsonObject(line, unwrapped);
    if (json && this.handleJson(json)) return;
    this.handleText(unwrapped);
  }

  /** Answers whether the object was taken. */
  private handleJson(json: Record<string, unknown>): boolean {
    if (json.type === 'job' && json.jobId !== undefined && json.jobId !== null && json.jobId !== '') {
      const jobId = String(json.jobId);
      appendTerminalLog(`[Processing] Detected job id: ${jobId}`);
      updateQueueState({ currentJobId: jobId });
      this.target.setActiveCloudJobId(jobId);
      return true;
    }
    if (json.type === 'completion') {
      appendTerminalLog(`[Processing] Job completion: ${JSON.stringify({ outputPath: json.outputPath, jobId: json.jobId })}`);
      if (typeof json.outputPath === 'string' && json.outputPath) updateProgressState({ lastOutputPath: json.outputPath });
      return true;
    }
    const isProgress = json.type === 'progress' || (json.type === undefined && ('fps' in json || 'frame' in json || 'progress' in json));
    if (!isProgress) return false;

    const patch: Partial<ProgressState> = {};
    if (json.status === 'building') this.advanceStage('building');
    const fps = this.speedHeld() ? 0 : (numeric(json.fps) ?? 0);
    const frame = numeric(json.frame);
    const total = numeric(json.total);
    if (fps > 0) this.takeFps(fps, patch);
    if (frame !== undefined && total !== undefined && total > 0) {
      this.applyCounters(frame, total, patch);
      this.raiseProgress(Math.min(100, Math.ceil((frame / total) * 100)), patch);
    } else if (frame !== undefined && frame > 0) {
      this.applyCounters(frame, undefined, patch);
    }
    if ('eta' in json) {
      const eta = json.eta === null ? 0 : numeric(json.eta);
      if (eta !== undefined) this.takeEta(eta, patch);
    }
    if (fps > 0 || (frame ?? 0) > 0 || (numeric(json.progress) ?? 0) > 0) this.advanceStage('processing');
    if (fps > 0) this.target.pushFps(fps);
    if (Object.keys(patch).length > 0) updateProgressState(patch);
    return true;
  }

  private handleText(text: string): void {
    const patch: Partial<ProgressState> = {};
    if (text === FRAMES_HANDED_OVER_LINE && !this.target.currentItemRef.current?.isPipeline) this.advanceStage('finalizing');
    const fpsMatch = /frame=\s*\d+.*?fps\s*=\s*(\d+(?:\.\d+)?)/i.exec(text) ?? /\|\s*(\d+(?:\.\d+)?)\s*fps\s*\|/i.exec(text);
    if (fpsMatch && !this.speedHeld()) {
      const fps = Number(fpsMatch[1]);
      if (fps > 0) {
        this.takeFps(fps, patch);
        this.advanceStage('processing');
        this.target.pushFps(fps);
      }
    }

    const frameEq = /frame=\s*(\d+)/i.exec(text);
    const frameSlash = frameEq ? null : /frame\s*(\d+)\/(\d+)/i.exec(text);
    if (frameEq || frameSlash) {
      const frame = Number((frameEq ?? frameSlash)![1]);
      this.takeRunFrames(frame, patch);
      const item = this.target.currentItemRef.current;
      if (!hasFrameResumeContext(item)) {
        const total = frameSlash ? Number(frameSlash[2]) : getProgressState().totalFrames;
        this.showFrame(frame, patch);
        if (total > 0) {
          this.target.setTotalFrames(total);
          patch.totalFrames = total;
          this.raiseProgress(Math.min(100, Math.ceil((frame / total) * 100)), patch);
        }
      } else if (frameSlash) {
        // "Frame n/t" counts the resumed part: both numbers are mapped onto the whole item.
        this.applyCounters(frame, Number(frameSlash[2]), patch);
      } else {
        // "frame=" counts the resumed part; the stored total already spans the whole item.
        const mapped = mapResumeCounters(item, frame);
        const total = getProgressState().totalFrames;
        this.showFrame(total > 0 ? Math.min(mapped.frame, total) : mapped.frame, patch);
      }
      this.advanceStage('processing');
    }

    const etaMatch = /ETA:\s*(\d+(?:\.\d+)?)/i.exec(text);
    if (etaMatch) this.takeEta(Number(etaMatch[1]), patch);

    let output: string | undefined;
    for (const pattern of [/Output file should be at:\s*(.*)$/i, /Output path was:\s*(.*)$/i]) {
      const match = pattern.exec(text);
      if (match) output = match[1]!.trim().replace(/^"(.*)"$/, '$1');
    }
    if (output) patch.lastOutputPath = output;
    if (Object.keys(patch).length > 0) updateProgressState(patch);
  }

  /** One "processing-stats" payload. */
  handleStats(payload: unknown): void {
    if (!isObject(payload)) return;
    const patch: Partial<ProgressState> = {};
    const progress = numeric(payload.progress);
    if (progress !== undefined && progress >= 100) this.target.pushStats({ eta: null });
    const fps = this.speedHeld() ? 0 : (numeric(payload.fps) ?? 0);
    if (fps > 0) {
      this.target.latestFpsRef.current = fps;
      this.target.pushFps(fps);
      patch.fpsValue = fps;
      patch.fpsText = fpsText(fps);
    }
    if (payload.eta !== undefined && payload.eta !== null) {
      const eta = numeric(payload.eta);
      if (eta !== undefined) this.takeEta(eta, patch);
    }
    const frame = numeric(payload.frame);
    const total = numeric(payload.total);
    if (frame !== undefined && total !== undefined && total > 0) {
      this.takeRunFrames(frame, patch);
      const mapped = mapResumeCounters(this.target.currentItemRef.current, frame, total);
      this.showFrame(mapped.frame, patch);
      if (mapped.total !== undefined) {
        this.target.setTotalFrames(mapped.total);
        patch.totalFrames = mapped.total;
      }
      if (progress === undefined && mapped.total) {
        this.raiseProgress(Math.min(100, Math.ceil((mapped.frame / mapped.total) * 100)), patch);
      }
    } else if (frame !== undefined && frame > 0) {
      this.applyCounters(frame, undefined, patch);
    }
    if ((frame ?? 0) > 0 || (progress ?? 0) > 0 || fps > 0) this.advanceStage('processing');
    const copy: Record<string, unknown> = { ...payload };
    if (this.speedHeld()) delete copy.fps;
    if (copy.eta === null && (progress ?? this.target.statsRef.current.progress) < 100) delete copy.eta;
    if (Object.keys(patch).length > 0) updateProgressState(patch);
    this.target.pushStats(normalizeStatsPayload(copy));
  }

  /** One "vspipe-log" payload. */
  handleVspipeLog(payload: unknown): void {
    const text = typeof payload === 'string' ? payload : '';
    appendTerminalLog(`[VSPipe] ${text}`);
    this.handlePayload(text);
    const started = this.target.statsRef.current.progress > 0 || this.target.statsRef.current.fps > 0;
    const lower = text.toLowerCase();
    if (!started && ['building', 'compiling', 'tensorrt', 'engine'].some((word) => lower.includes(word))) this.advanceStage('building');
    else if (
      lower.includes('[model][graph]') ||
      (lower.includes('cascading') && lower.includes('pass')) ||
      lower.includes('graph build') ||
      lower.includes('building multi-pass') ||
      lower.includes('building cascade graph')
    ) {
      this.advanceStage('graphing');
    } else if (lower.includes('frame:') || lower.includes('fps') || lower.includes('starting video output') || started) {
      this.advanceStage('processing');
    }
  }
}
