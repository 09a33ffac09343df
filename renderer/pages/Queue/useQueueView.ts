/** What the queue page follows: the items, their thumbnails kept present, and the time estimates of pending items. */

import { useEffect, useRef, useState } from 'react';
import { fileSystem } from '../../bridge/fileSystem';
import { generateThumbnail } from '../../bridge/processingCommands';
import { getQueueState, updateQueueState } from '../../domains/processing/queue/queueStore';
import type { QueueItem } from '../../domains/processing/queue/types';
import { estimateQueueItemTime, type QueueTimeEstimate } from '../../domains/processing/telemetry/queueTimeEstimate';
import { estimateKey } from './queuePageRules';

/** Regenerates thumbnails that are missing or whose file is gone; writes only the items that got one. */
export function useThumbnailRepair(items: QueueItem[]) {
  const seen = useRef(new Map<string, string>());
  useEffect(() => {
    const changed = items.filter((item) => {
      if (!item.inputVideo) return false;
      const key = `${item.inputVideo}|${item.thumbnail ?? ''}`;
      if (seen.current.get(item.id) === key) return false;
      seen.current.set(item.id, key);
      return true;
    });
    if (changed.length === 0) return;
    void (async () => {
      const fresh = new Map<string, string>();
      for (const item of changed) {
        try {
          const present = item.thumbnail ? await fileSystem.exists(item.thumbnail) : false;
          if (present) continue;
          const path = await generateThumbnail(item.inputVideo);
          if (path) fresh.set(item.id, path);
        } catch (error) {
          console.error(`[Queue] Failed to generate thumbnail for item ${item.id}:`, error);
        }
      }
      if (fresh.size === 0) return;
      updateQueueState({
        items: getQueueState().items.map((item) => (fresh.has(item.id) ? { ...item, thumbnail: fresh.get(item.id)! } : item)),
      });
    })();
  }, [items]);
}

/** Estimates of the pending items, computed again only when an item's identity changes. */
export function useEstimates(items: QueueItem[]): Map<string, QueueTimeEstimate> {
  const [estimates, setEstimates] = useState(new Map<string, QueueTimeEstimate>());
  const keys = items.filter((item) => item.status === 'pending').map(estimateKey).join('\n');
  useEffect(() => {
    let cancelled = false;
    const pending = getQueueState().items.filter((item) => item.status === 'pending');
    void Promise.all(pending.map(async (item) => [item.id, await estimateQueueItemTime(item)] as const)).then((results) => {
      if (cancelled) return;
      const next = new Map<string, QueueTimeEstimate>();
      for (const [id, estimate] of results) if (estimate) next.set(id, estimate);
      setEstimates(next);
    });
    return () => {
      cancelled = true;
    };
  }, [keys]);
  return estimates;
}
