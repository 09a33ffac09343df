/**
 * Thumbnail repair for the queue's cards: a card on screen asks for its item's
 * thumbnail to be checked, and regenerated when it is missing or its file is
 * gone. At most `THUMBNAIL_REPAIRS_IN_FLIGHT` checks run at once; a card that
 * leaves the screen before its turn withdraws its request. Each item is checked
 * once per input and thumbnail pair, and the new thumbnails are written to the
 * store together.
 */

import pLimit from 'p-limit';
import { fileSystem } from '../../../bridge/fileSystem';
import { generateThumbnail } from '../../../bridge/processingCommands';
import { errorText } from './errorText';
import { replaceQueueItems } from './queueStore';
import type { QueueItem } from './types';
import { createCache } from '../../../utils/createCache';
import { createStore } from '../../../utils/createStore';

export const THUMBNAIL_REPAIRS_IN_FLIGHT = 3;
/** New thumbnails that arrive within this time are written to the store at once. */
const WRITE_DELAY_MS = 50;

const limit = pLimit(THUMBNAIL_REPAIRS_IN_FLIGHT);
/** The input and thumbnail pairs already checked (or being checked), by item id. */
const checked = createCache<string, string>();
/** The repaired thumbnails not yet written, by item id, and the pending write of them. */
const pendingWrite = createStore<{ fresh: Readonly<Record<string, string>>; timer: ReturnType<typeof setTimeout> | null }>({ fresh: {}, timer: null });

const pairOf = (item: Pick<QueueItem, 'inputVideo' | 'thumbnail'>) => `${item.inputVideo}|${item.thumbnail ?? ''}`;

function writeFresh(): void {
  const found = pendingWrite.get().fresh;
  pendingWrite.update({ fresh: {}, timer: null });
  if (Object.keys(found).length === 0) return;
  replaceQueueItems((item) => {
    const path = Object.hasOwn(found, item.id) ? found[item.id] : undefined;
    if (!path || item.thumbnail === path) return item;
    checked.remember(item.id, pairOf({ inputVideo: item.inputVideo, thumbnail: path }));
    return { ...item, thumbnail: path };
  });
}

async function repair(item: QueueItem): Promise<void> {
  try {
    if (item.thumbnail && (await fileSystem.exists(item.thumbnail))) return;
    const path = await generateThumbnail(item.inputVideo);
    if (!path) return;
    const { fresh, timer } = pendingWrite.get();
    pendingWrite.update({ fresh: { ...fresh, [item.id]: path }, timer: timer ?? setTimeout(writeFresh, WRITE_DELAY_MS) });
  } catch (error) {
    // A thumbnail outside the folders this page may read is left as it is.
    if (errorText(error).includes('forbidden path')) return;
    console.error(`[Queue] Failed to generate thumbnail for item ${item.id}:`, error);
  }
}

/**
 * Checks the item's thumbnail once its turn comes; the answer withdraws the
 * request if it has not started yet.
 */
export function requestThumbnailRepair(item: QueueItem): () => void {
  if (!item.inputVideo) return () => undefined;
  const pair = pairOf(item);
  if (checked.get(item.id) === pair) return () => undefined;
  checked.remember(item.id, pair);
  let state: 'waiting' | 'started' | 'withdrawn' = 'waiting';
  void limit(async () => {
    if (state === 'withdrawn') return;
    state = 'started';
    await repair(item);
  });
  return () => {
    if (state !== 'waiting') return;
    state = 'withdrawn';
    // Asked again once it is back on screen.
    if (checked.get(item.id) === pair) checked.forget(item.id);
  };
}

