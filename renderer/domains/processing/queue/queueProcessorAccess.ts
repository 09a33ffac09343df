/** Loads the queue processor's module on demand (it lives in its own chunk) and answers its one instance. */

import type { QueueProcessor } from './QueueProcessor';

export async function loadQueueProcessor(): Promise<QueueProcessor> {
  const module = await import('./QueueProcessor');
  return module.attachQueueProcessor();
}
