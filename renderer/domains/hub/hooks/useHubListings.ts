/**
 * The catalog's published listings as the browse view asks for them: the search text, the kind
 * filter, whether the catalog was reached, and the selected listing (the first one found until the
 * user picks one). Listed again whenever the kind filter changes.
 */

import { useCallback, useLayoutEffect, useRef, useState } from 'react';
import { failureText } from '../../../utils/failureText';
import type { HubPageServices } from '../hubPageServices';
import type { HubListing, HubListingKind } from '../hubPageTypes';

export type KindFilter = HubListingKind | 'all';

const LIST_LIMIT = 200;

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

  const refreshListings = useCallback(async () => {
    setLoading(true);
    setError(null);
    // The model catalog is asked for beside the listings, not before them: the listings show as
    // soon as they arrive, and the refresh ends once both are in.
    const modelsSynced = catalog.syncDynamicModelCatalog().catch((failure: unknown) => setError(failureText(failure)));
    try {
      const answer = await catalog.listListings({ status: 'published', kind: kindFilter, query: queryRef.current, limit: LIST_LIMIT });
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

  // Asked for as the page is put in place, before the effects of the page's parts run (a control that
  // measures itself makes the browser lay the page out), so the answer's round trip overlaps them.
  useLayoutEffect(() => {
    void refreshListings();
  }, [refreshListings]);

  return { listings, loading, unreachable, query, setQuery, kindFilter, setKindFilter, selectedId, setSelectedId, refreshListings };
}
