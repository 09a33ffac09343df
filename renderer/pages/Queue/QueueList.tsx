/**
 * The queue's cards in a list that scrolls on its own: only the cards in view
 * (and, once the page is idle, a few beyond its edges) are drawn, each measured
 * once the browser has laid it out, so a long queue shows as fast as a short
 * one and still scrolls to every item.
 */

import { useCallback, useEffect, useRef, useState } from 'react';
import { measureElement, useVirtualizer, type Virtualizer } from '@tanstack/react-virtual';
import type { QueueItem } from '../../domains/processing/queue/types';
import type { QueueTimeEstimate } from '../../domains/processing/telemetry/queueTimeEstimate';
import { QueueItemCard } from './QueueItemCard';
import { whenIdle } from '../../hooks/usePageIdle';
import type { QueueItemEditActions } from './QueueItemDetails';

/** A card's usual height before it is measured: the thumbnail and the card's padding. */
const CARD_HEIGHT_GUESS = 182;
const CARD_GAP = 16;
/** Cards drawn beyond each edge of the view once the first frame is shown, so that scrolling shows no empty band. */
const CARDS_BEYOND_VIEW = 3;

/**
 * A card's height as its size observer reports it; before that report, the
 * height known or guessed. Reading the height on mount instead would force a
 * layout of the whole page in the middle of drawing it.
 */
function cardHeight(element: Element, entry: ResizeObserverEntry | undefined, list: Virtualizer<HTMLDivElement, Element>): number {
  if (entry) return measureElement(element, entry, list);
  const key = list.options.getItemKey(list.indexFromElement(element));
  return list.itemSizeCache.get(key) ?? CARD_HEIGHT_GUESS;
}

/** The first frame draws only the cards in view; the ones beyond follow once the page is idle. */
function useCardsBeyondView(): number {
  const [beyond, setBeyond] = useState(0);
  useEffect(() => {
    return whenIdle(() => setBeyond(CARDS_BEYOND_VIEW));
  }, []);
  return beyond;
}

export interface QueueListProps {
  items: QueueItem[];
  estimates: Map<string, QueueTimeEstimate>;
  onStartNow(id: string): void;
  onResume(id: string): void;
  onPause(id: string): void;
  onStop(): void;
  onRemove(id: string): void;
  onDuplicate(id: string): void;
  onMoveToTop(id: string): void;
  onView(): void;
  edits: QueueItemEditActions;
}

export function QueueList({ items, estimates, ...actions }: QueueListProps) {
  const scroller = useRef<HTMLDivElement>(null);
  // Kept while the items are: a new key function makes the list work out every item's place again.
  const itemKey = useCallback((index: number) => items[index]!.id, [items]);
  const virtualizer = useVirtualizer({
    count: items.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => CARD_HEIGHT_GUESS,
    getItemKey: itemKey,
    overscan: useCardsBeyondView(),
    gap: CARD_GAP,
    measureElement: cardHeight,
  });

  return (
    <div ref={scroller} data-testid="queue-list" style={{ flex: 1, minHeight: 0, overflowY: 'auto' }}>
      <div style={{ position: 'relative', width: '100%', height: virtualizer.getTotalSize() }}>
        {virtualizer.getVirtualItems().map((row) => {
          const item = items[row.index]!;
          return (
            <div
              key={row.key}
              data-index={row.index}
              ref={virtualizer.measureElement}
              style={{ position: 'absolute', top: 0, left: 0, width: '100%', transform: `translateY(${row.start}px)` }}
            >
              <QueueItemCard
                item={item}
                index={row.index}
                isFirst={row.index === 0}
                estimate={estimates.get(item.id)}
                onStartNow={actions.onStartNow}
                onResume={actions.onResume}
                onPause={actions.onPause}
                onStop={actions.onStop}
                onRemove={actions.onRemove}
                onDuplicate={actions.onDuplicate}
                onMoveToTop={actions.onMoveToTop}
                onView={actions.onView}
                edits={actions.edits}
              />
            </div>
          );
        })}
      </div>
    </div>
  );
}
