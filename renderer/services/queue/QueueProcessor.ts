/**
 * Works through the processing queue one item at a time. For now it only
 * reports that it is idle; the queue screens fill it in.
 */
export class QueueProcessor {
  private processing = false;

  isProcessing(): boolean {
    return this.processing;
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
