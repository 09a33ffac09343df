/** The queue processor's run state as the run and stop code see it. */

import type { QueueState } from './types';
import { isStopRequested } from './queueStore';

export type QueueLifecycle = 'idle' | 'starting' | 'running' | 'stopping';

export interface QueueRunController {
  isProcessing: boolean;
  lifecycle: QueueLifecycle;
  /** Number of the newest run; an older run that is still unwinding no longer owns the processor. */
  runToken?: number;
  /** Settles when the newest run has ended. */
  runDone?: Promise<void>;
}

/** True when a stop was requested or the processor no longer runs. */
export function shouldAbortQueueRun(state: Pick<QueueState, 'stopped' | 'stopFlag'>, controller: Pick<QueueRunController, 'isProcessing'>): boolean {
  return isStopRequested(state) || !controller.isProcessing;
}

