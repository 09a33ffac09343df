/**
 * The marketplace's rows as the page scrolls: only the rows in view (and, once
 * the page is idle, a few beyond its edges) are drawn, each measured once the
 * browser has laid it out, so the whole list opens as fast as a short one and
 * still scrolls to every model. The list scrolls with the page: the scrolling
 * element is the page's nearest scrolling ancestor, and the list starts where
 * it sits in that element.
 */

import { useLayoutEffect, useState } from 'react';
import { measureElement, useVirtualizer, type Virtualizer } from '@tanstack/react-virtual';
import { usePageIdle } from '../../hooks/usePageIdle';

/** Rows drawn beyond each edge of the view once the first frame is shown, so that scrolling shows no empty band. */
const ROWS_BEYOND_VIEW = 4;
/**
 * Where the list starts in the scrolling element until it is read: below the page's title, figures
 * and controls. The first frame draws the rows from there to the window's bottom; a wrong guess
 * costs a row or two more or less until the page is idle.
 */
const LIST_START_GUESS = 300;
/** The window's height the frame's bars take, above and below the page, until the scrolling element is known. */
const FRAME_BARS_GUESS = 88;

function scrollingAncestor(element: HTMLElement): HTMLElement | null {
  for (let node = element.parentElement; node; node = node.parentElement) {
    const overflow = getComputedStyle(node).overflowY;
    if (overflow === 'auto' || overflow === 'scroll') return node;
  }
  return document.scrollingElement instanceof HTMLElement ? document.scrollingElement : null;
}

/**
 * A row's height as its size observer reports it; before that report, the
 * height known or guessed, so that drawing a row forces no layout of the page.
 */
function rowHeight(guess: number) {
  return (element: Element, entry: ResizeObserverEntry | undefined, list: Virtualizer<HTMLElement, Element>): number => {
    if (entry) return measureElement(element, entry, list);
    const key = list.options.getItemKey(list.indexFromElement(element));
    return list.itemSizeCache.get(key) ?? guess;
  };
}

export interface VisibleRows<T extends HTMLElement> {
  /** On the element that holds the rows: where it starts in the scrolling element is where row 0 starts. */
  listRef: (element: T | null) => void;
  virtualizer: Virtualizer<HTMLElement, Element>;
  /** The space above the first drawn row and below the last one, for the rows not drawn. */
  before: number;
  after: number;
}

export function useVisibleModelRows<T extends HTMLElement>(count: number, rowKey: (index: number) => string, heightGuess: number, gap = 0): VisibleRows<T> {
  const [list, listRef] = useState<T | null>(null);
  const [scroller, setScroller] = useState<HTMLElement | null>(null);
  const [listStart, setListStart] = useState(LIST_START_GUESS);
  const idle = usePageIdle();
  // The view before the scrolling element is known: the window less the frame's bars.
  const [windowRect] = useState(() => ({ width: window.innerWidth, height: Math.max(window.innerHeight - FRAME_BARS_GUESS, 0) }));

  // Nothing is read from the page until it is idle: a style or a position read while the first
  // frame is drawn would make the browser lay the page out once more before showing it, and a
  // second drawing of the rows would hold up the frame after. Until then the view is the window's
  // height, less the frame's bars, below the guessed start. Once idle, the scrolling element, and
  // where the list starts in it, are read and followed as the page around the list changes size.
  // (The list's element comes and goes with its rows: a search that finds nothing shows a notice
  // instead.)
  useLayoutEffect(() => {
    if (!list || !idle) return;
    const element = scrollingAncestor(list);
    if (!element) return;
    const place = () => setListStart(list.getBoundingClientRect().top - element.getBoundingClientRect().top + element.scrollTop);
    place();
    setScroller(element);
    if (typeof ResizeObserver !== 'function') return;
    const observer = new ResizeObserver(place);
    observer.observe(element);
    if (element.firstElementChild) observer.observe(element.firstElementChild);
    return () => observer.disconnect();
  }, [list, idle]);

  const virtualizer = useVirtualizer<HTMLElement, Element>({
    count,
    getScrollElement: () => scroller,
    estimateSize: () => heightGuess,
    getItemKey: rowKey,
    initialRect: windowRect,
    // The first frame draws only the rows in view; the ones beyond follow once the page is idle.
    overscan: idle ? ROWS_BEYOND_VIEW : 0,
    scrollMargin: listStart,
    gap,
    measureElement: rowHeight(heightGuess),
  });
  const rows = virtualizer.getVirtualItems();
  const before = rows.length > 0 ? rows[0]!.start - listStart : 0;
  const after = rows.length > 0 ? Math.max(virtualizer.getTotalSize() - (rows.at(-1)!.end - listStart), 0) : 0;
  return { listRef, virtualizer, before, after };
}
