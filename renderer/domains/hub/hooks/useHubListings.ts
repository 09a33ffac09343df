/**
 * The catalog's published listings as the browse view asks for them: the search text, the kind
 * filter, whether the catalog was reached, and the selected listing (the first one found until the
 * user picks one). Listed again whenever the kind filter changes.
 */

import { useCallback, useLayoutEffect, useRef, useState } from 'react';
import { createCache } from '../../../utils/createCache';
import { failureText } from '../../../utils/failureText';
import type { HubPageServices } from '../hubPageServices';
import type { HubListing, HubListingKind } from '../hubPageTypes';

export type KindFilter = HubListingKind | 'all';

const LIST_LIMIT = 200;

/** The requests of one refresh: the listings, and the model catalog asked for beside them. */
interface Asked {
  kind: KindFilter;
  query: string;
  listings: Promise<HubListing[]>;
  modelsSynced: Promise<void>;
}

function ask(catalog: HubPageServices['catalog'], kind: KindFilter, query: string): Asked {
  const modelsSynced = catalog.syncDynamicModelCatalog();
  const listings = catalog.listListings({ status: 'published', kind, query, limit: LIST_LIMIT });
  // Marked as looked after here: the refresh that takes them reads their failures.
  modelsSynced.catch(() => undefined);
  listings.catch(() => undefined);
  return { kind, query, listings, modelsSynced };
}

/** The first requests asked as the page opens, kept for the page's first render to take. */
const openingAsks = createCache<'first', { catalog: HubPageServices['catalog']; asked: Asked; at: number }>();

/** How long the requests asked as the page opens wait for the page to take them. */
const OPENING_ASK_KEPT_MS = 1000;

/**
 * Sends the browse view's first requests as soon as the page is being opened, before the window
 * draws it: their round trip then also overlaps the window frame's own redraw.
 */
export function askAsPageOpens(catalog: HubPageServices['catalog']): void {
  openingAsks.remember('first', { catalog, asked: ask(catalog, 'all', ''), at: performance.now() });
}

/** The requests asked as the page opened for `catalog`, kind and query, unless they are older than a page's opening. */
function takeOpeningAsk(catalog: HubPageServices['catalog'], kind: KindFilter, query: string): Asked | null {
  const opening = openingAsks.get('first');
  openingAsks.forget('first');
  if (!opening || opening.catalog !== catalog || opening.asked.kind !== kind || opening.asked.query !== query) return null;
  return performance.now() - opening.at <= OPENING_ASK_KEPT_MS ? opening.asked : null;
}

export function useHubListings(catalog: HubPageServices['catalog'], setError: (text: string | null) => void) {
  const [listings, setListings] = useState<HubListing[]>([]);
  const [loading, setLoading] = useState(true);
  const [query, setQuery] = useState('');
  const [kindFilter, setKindFilter] = useState<KindFilter>('all');
  const [unreachable, setUnreachable] = useState(false);
  const [selectedId, setSelectedId] = useState<string | null>(null);

  const selectedIdRef = useRef(selectedId);
  selectedIdRef.current = selectedId;
  const queryRef = useRef(query);
  queryRef.current = query;

  // The first requests went out as the page was opened, or go out as it starts to draw, not once
  // it has drawn, so that their round trip overlaps the page's first render and layout; the first
  // refresh takes their answers.
  const firstAsk = useRef<Asked | null | undefined>(undefined);
  if (firstAsk.current === undefined) firstAsk.current = takeOpeningAsk(catalog, kindFilter, query) ?? ask(catalog, kindFilter, query);

  const refreshListings = useCallback(async () => {
    setLoading(true);
    setError(null);
    const first = firstAsk.current;
    firstAsk.current = null;
    // The model catalog is asked for beside the listings, not before them: the listings show as
    // soon as they arrive, and the refresh ends once both are in.
    const asked = first && first.kind === kindFilter && first.query === queryRef.current ? first : ask(catalog, kindFilter, queryRef.current);
    const modelsSynced = asked.modelsSynced.catch((failure: unknown) => setError(failureText(failure)));
    try {
      const answer = await asked.listings;
      setListings(answer);
      setUnreachable(catalog.lastListingsReached?.() === false);
      if (selectedIdRef.current === null && answer.length > 0) setSelectedId(answer[0].id);
    } catch (failure) {
      setError(failureText(failure));
    } finally {
      setLoading(false);
    }
    await modelsSynced;
  }, [catalog, kindFilter, setError]);

  // A layout effect: a new kind's requests go out before the effects of the page's parts run.
  useLayoutEffect(() => {
    void refreshListings();
  }, [refreshListings]);

  return { listings, loading, unreachable, query, setQuery, kindFilter, setKindFilter, selectedId, setSelectedId, refreshListings };
}
