/** Whether an item is processing and its progress, for the window frame; redraws only on a change. */

import { useEffect, useRef, useState } from 'react';
import { findProcessingItem, getQueueState, subscribeQueue } from '../../domains/processing/queue/queueStore';

export interface ProcessingIndicator {
  isProcessing: boolean;
  progress: number;
}

function readIndicator(): ProcessingIndicator {
  const item = findProcessingItem(getQueueState().items);
  return { isProcessing: item !== undefined, progress: item ? Number(item.progress ?? 0) || 0 : 0 };
}

export function useProcessingIndicator(): ProcessingIndicator {
  const [indicator, setIndicator] = useState<ProcessingIndicator>({ isProcessing: false, progress: 0 });
  const indicatorRef = useRef(indicator);
  useEffect(() => {
    const refresh = () => {
      const next = readIndicator();
      const previous = indicatorRef.current;
      if (next.isProcessing === previous.isProcessing && next.progress === previous.progress) return;
      indicatorRef.current = next;
      setIndicator(next);
    };
    refresh();
    return subscribeQueue(refresh);
  }, []);
  return indicator;
}
