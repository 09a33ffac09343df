/**
 * What the processing view learns from the tracked cloud job's record: speed,
 * progress, frame counters, remaining time, stage and log lines. The highest
 * progress starts again at 0 for every newly tracked job.
 */

import { appendTerminalLog } from '../../terminal/terminalStore';
import { updateProgressState } from '../telemetry/progressStore';
import type { ProcessingStage } from '../telemetry/records';
import { readCloudJobFields, snapshotKey, stageForStatus, type CloudJobFields, type CloudJobSnapshot } from './cloudJobRecord';
import { redactUrlQueries } from './redaction';

export interface CloudJobSyncTarget {
  pushStats(patch: { progress?: number; eta?: number | null }): void;
  pushFps(fps: number): void;
  pushStage(stage: ProcessingStage): void;
  setCurrentFrame(frame: number): void;
  setTotalFrames(total: number): void;
}

export const SNAPSHOT_LINE_INTERVAL_MS = 2000;

const LOCAL_PATH = /^(\/|[A-Za-z]:[\\/])/;

export class CloudJobSyncTracker {
  private jobId: string | null = null;
  private highestProgress = 0;
  private lastKey = '';
  private lastLog = '';
  private lastLineAt = 0;
  private lastStatus = '';
  private latest: CloudJobFields | null = null;

  constructor(private readonly target: CloudJobSyncTarget) {}

  get trackedJobId(): string | null {
    return this.jobId;
  }

  /** Follows another job (or none): its counters start from nothing. */
  track(jobId: string | null): void {
    if (jobId === this.jobId) return;
    this.jobId = jobId;
    this.highestProgress = 0;
    this.lastKey = '';
    this.lastLog = '';
    this.lastStatus = '';
    this.latest = null;
    if (jobId) appendTerminalLog(`[Cloud] Tracking job: ${jobId}`);
  }

  private pushProgress(value: number): void {
    const p = Math.min(100, Math.max(0, Math.ceil(value)));
    if (p <= this.highestProgress) return;
    this.highestProgress = p;
    this.target.pushStats({ progress: p });
    updateProgressState({ progress: p });
  }

  /** One new record of the tracked job. */
  apply(record: CloudJobSnapshot | null, now: number = Date.now()): void {
    if (!this.jobId || !record) return;
    const fields = readCloudJobFields(record);
    const previous = this.latest;
    this.latest = fields;
    const key = snapshotKey(fields);
    if (key !== this.lastKey) {
      this.lastKey = key;
      if (now - this.lastLineAt > SNAPSHOT_LINE_INTERVAL_MS) {
        this.lastLineAt = now;
        appendTerminalLog(
          `[Cloud] Job ${this.jobId}: frame ${fields.frame ?? 0}/${fields.total ?? 0} | ${(fields.fps ?? 0).toFixed(1)} fps | ETA: ${fields.eta ?? 0}s | status: ${fields.status}`,
        );
      }
    }
    if (fields.fps !== undefined && fields.fps > 0) this.target.pushFps(fields.fps);
    if (fields.progress !== undefined && fields.progress >= 0) this.pushProgress(fields.progress);
    if (fields.frame !== undefined && fields.total !== undefined && fields.total > 0) {
      this.pushProgress(Math.min(100, Math.ceil((fields.frame / fields.total) * 100)));
      this.target.setCurrentFrame(fields.frame);
      this.target.setTotalFrames(fields.total);
    } else if (fields.frame !== undefined && fields.frame >= 0) {
      this.target.setCurrentFrame(fields.frame);
    }
    if (fields.total !== undefined && fields.total > 0) this.target.setTotalFrames(fields.total);
    if (fields.eta !== undefined) this.target.pushStats({ eta: fields.eta });
    if (fields.status !== '') {
      if (fields.status !== this.lastStatus) {
        this.lastStatus = fields.status;
        appendTerminalLog(`[Cloud] Job status changed to: ${fields.status}`);
      }
      const stage = stageForStatus(fields);
      if (stage) this.target.pushStage(stage);
      const outputPath = typeof record.outputPath === 'string' ? record.outputPath : '';
      if (fields.status === 'completed' && LOCAL_PATH.test(outputPath)) updateProgressState({ lastOutputPath: outputPath });
    }
    if (fields.lastLog && fields.lastLog !== this.lastLog) {
      this.lastLog = fields.lastLog;
      appendTerminalLog(`[job] ${redactUrlQueries(fields.lastLog)}`);
    }
    if (
      previous &&
      (previous.status !== fields.status || previous.frame !== fields.frame || previous.fps !== fields.fps || previous.progress !== fields.progress)
    ) {
      this.check();
    }
  }

  /** The status check of the latest record: a new status is remembered and its stage pushed. */
  check(): void {
    const fields = this.latest;
    if (!fields || fields.status === '' || fields.status === this.lastStatus) return;
    this.lastStatus = fields.status;
    const stage = stageForStatus(fields);
    if (stage) this.target.pushStage(stage);
  }
}
