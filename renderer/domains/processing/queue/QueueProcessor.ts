/**
 * The page's one queue processor: starts and stops runs of the processing
 * queue, follows the "start-queue-processing" and "stop-queue-processing"
 * events, and has the GPU store read what hardware the back end found.
 */

import { detectHardwareOnce } from '../../gpu/hardwareDetection';
import { appendTerminalLog } from '../../terminal/terminalStore';
import { START_QUEUE_EVENT, STOP_QUEUE_EVENT } from '../../../bridge/events';
import { type QueueLifecycle, type QueueRunController } from './runController';
import { stopQueueRun } from './stopQueueRun';
import { collaborators, report } from '../runner/collaborators';
import { startQueueRun, type QueueRunOptions } from '../runner/queueRun';
import { getShellApi, listenEvent, type Unlisten } from '../../../services/shell';

export const BUSY_MESSAGE =
  '[tavro] Start ignored: queue processor is busy (still stopping a job or a run is already active).';

export interface StartOptions extends QueueRunOptions {}

export class QueueProcessor implements QueueRunController {
  isProcessing = false;
  lifecycle: QueueLifecycle = 'idle';
  runToken = 0;
  runDone?: Promise<void>;
  /** The stop under way, if any. */
  private stopping: Promise<void> | null = null;
  private detachers: Unlisten[] = [];
  private listenersRegistered = false;
  /** Settles when the event listeners are in place (or failed to register). */
  readonly ready: Promise<void>;

  constructor(options: { listen?: boolean; detectGpu?: boolean } = {}) {
    this.ready = options.listen === false ? Promise.resolve() : this.registerListeners();
    if (options.detectGpu !== false) void detectHardwareOnce();
  }

  private async registerListeners(): Promise<void> {
    if (this.listenersRegistered || !getShellApi()) return;
    this.listenersRegistered = true;
    try {
      this.detachers.push(await listenEvent(START_QUEUE_EVENT, () => this.start()));
      this.detachers.push(
        await listenEvent(STOP_QUEUE_EVENT, () => {
          this.stop().catch((error: unknown) => console.error('[QueueProcessor] Stop failed:', error));
        }),
      );
    } catch (error) {
      console.error('[QueueProcessor] Failed to register event listeners:', error);
      for (const detach of this.detachers) detach();
      this.detachers = [];
    }
  }

  /** Begins a run without waiting for it; false while a run is starting, running or stopping. */
  tryStart(options: StartOptions = {}): boolean {
    if (this.lifecycle !== 'idle') return false;
    this.runDone = startQueueRun(this, options).catch((error: unknown) => {
      console.error('[QueueProcessor] Queue run failed:', error);
      this.lifecycle = 'idle';
      this.isProcessing = false;
      report(() => collaborators.presence.idle());
    });
    return true;
  }

  /** Starts a run; a start asked for while a stop is under way follows once the stop is over. */
  start(options: StartOptions = {}): void {
    if (this.lifecycle === 'stopping' && this.stopping) {
      void this.whenStopped().then(() => this.start(options));
      return;
    }
    if (!this.tryStart(options)) appendTerminalLog(BUSY_MESSAGE);
  }

  stop(): Promise<void> {
    const stop = stopQueueRun(this);
    if (this.lifecycle === 'stopping' && !this.stopping) {
      const tracked = stop.finally(() => {
        if (this.stopping === tracked) this.stopping = null;
      });
      this.stopping = tracked;
    }
    return stop;
  }

  /** Settles once no stop is under way. */
  whenStopped(): Promise<void> {
    return (this.stopping ?? Promise.resolve()).catch(() => undefined);
  }

  /** Name the page's stop path looks for. */
  stopProcessing(): Promise<void> {
    return this.stop();
  }

  getIsProcessing(): boolean {
    return this.isProcessing;
  }

  dispose(): void {
    for (const detach of this.detachers) detach();
    this.detachers = [];
    this.listenersRegistered = false;
  }
}

declare global {
  interface Window {
    __queueProcessor?: QueueProcessor;
  }
}

/** The page's single queue processor. */
export const queueProcessor = new QueueProcessor();

/** Makes the queue processor reachable from the page's global scope. */
export function attachQueueProcessor(): QueueProcessor {
  window.__queueProcessor = queueProcessor;
  return queueProcessor;
}
