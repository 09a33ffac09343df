/**
 * Whether a queue item is running, and how to stop it before the page goes
 * away (a project switch, a reload), so that no job keeps running without a
 * page that follows it.
 */

import { QUEUE_STOPPED_EVENT, STOP_QUEUE_EVENT } from '../../../bridge/events';
import { emitEvent, getShellApi, listenEvent } from '../../../services/shell';
import { getQueueState, updateQueueState } from './queueStore';

/** How long to wait for the back end's answer before leaving anyway. */
export const STOP_ANSWER_TIMEOUT_MS = 8000;

export function isQueueProcessing(): boolean {
  return getQueueState().items.some((item) => item.status === 'processing');
}

interface StoppableProcessor {
  stopProcessing?: () => Promise<unknown> | unknown;
}

/**
 * Stops the running work: through the queue processor when it offers a stop,
 * else by asking the back end to end the application's processes and waiting
 * for its answer. Running items are then marked stopped.
 */
export async function stopRunningWork(timeoutMs = STOP_ANSWER_TIMEOUT_MS): Promise<void> {
  const processor = (window as unknown as { __queueProcessor?: StoppableProcessor }).__queueProcessor;
  if (typeof processor?.stopProcessing === 'function') {
    await processor.stopProcessing();
  } else if (getShellApi()) {
    let stopListening: (() => void) | undefined;
    let timer: ReturnType<typeof setTimeout> | undefined;
    try {
      const answered = new Promise<void>((resolve) => {
        timer = setTimeout(resolve, timeoutMs);
        void listenEvent(QUEUE_STOPPED_EVENT, () => resolve())
          .then((stop) => {
            stopListening = stop;
          })
          .catch((error: unknown) => console.error(`Failed to listen to ${QUEUE_STOPPED_EVENT}:`, error));
      });
      await emitEvent(STOP_QUEUE_EVENT);
      await answered;
    } catch (error) {
      console.error('Failed to stop queue processing:', error);
    } finally {
      if (timer !== undefined) clearTimeout(timer);
      stopListening?.();
    }
  }
  const { items } = getQueueState();
  if (items.some((item) => item.status === 'processing')) {
    updateQueueState({
      items: items.map((item) => (item.status === 'processing' ? { ...item, status: 'stopped' as const, progress: 0 } : item)),
      stopped: true,
    });
  }
}
