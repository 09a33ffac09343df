/** What the queue page follows: the items, the thumbnails of the cards on screen, and the time estimates of pending items. */

import { useEffect, useMemo, useRef, useState } from 'react';
import { getQueueState } from './queueStore';
import { requestThumbnailRepair } from './thumbnailRepair';
import type { QueueItem } from './types';
import { estimateQueueItemTime, type QueueTimeEstimate } from '../telemetry/queueTimeEstimate';
import { estimateKey } from './queuePageRules';
import { whenIdle } from '../../../hooks/usePageIdle';

/** Asks for the card's thumbnail to be checked while the card is on screen. */
export function useCardThumbnail(item: QueueItem) {
  const { id, inputVideo, thumbnail } = item;
  const latest = useRef(item);
  latest.current = item;
  useEffect(() => requestThumbnailRepair(latest.current), [id, inputVideo, thumbnail]);
}

/** Estimates of the pending items, computed again only when an item's identity changes. */
export function useEstimates(items: QueueItem[]): Map<string, QueueTimeEstimate> {
  const [estimates, setEstimates] = useState(new Map<string, QueueTimeEstimate>());
  // Worked out again only when the list changes, not on each drawing of the page.
  const keys = useMemo(() => items.filter((item) => item.status === 'pending').map(estimateKey).join('\n'), [items]);
  useEffect(() => {
    let cancelled = false;
    const estimate = () => {
      const pending = getQueueState().items.filter((item) => item.status === 'pending');
      void Promise.all(pending.map(async (item) => [item.id, await estimateQueueItemTime(item)] as const)).then((results) => {
        if (cancelled) return;
        const next = new Map<string, QueueTimeEstimate>();
        for (const [id, estimate] of results) if (estimate) next.set(id, estimate);
        setEstimates(next);
      });
    };
    // Worked out once the page is idle: the first frame of a long queue does not wait on an estimate
    // per item and the page's redrawing with them.
    const cancelWait = whenIdle(estimate);
    return () => {
      cancelled = true;
      cancelWait();
    };
  }, [keys]);
  return estimates;
}
