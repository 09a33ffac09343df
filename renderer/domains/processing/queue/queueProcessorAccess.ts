/** Loads the queue processor's module on demand (it lives in its own chunk) and answers its one instance. */

import type { QueueProcessor } from '../../../services/queue/QueueProcessor';

export async function loadQueueProcessor(): Promise<QueueProcessor> {
  const module = await import('../../../services/queue/QueueProcessor');
  return module.attachQueueProcessor();
}
