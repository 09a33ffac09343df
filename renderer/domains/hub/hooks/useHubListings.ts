/**
 * The catalog's published listings as the browse view asks for them: the search text, the kind
 * filter, whether the catalog was reached, and the selected listing (the first one found until the
 * user picks one). Listed again whenever the kind filter changes.
 */

import { useCallback, useEffect, useRef, useState } from 'react';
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
    try {
      await catalog.syncDynamicModelCatalog();
      const answer = await catalog.listListings({ status: 'published', kind: kindFilter, query: queryRef.current, limit: LIST_LIMIT });
      setListings(answer);
      setUnreachable(catalog.lastListingsReached?.() === false);
      if (selectedIdRef.current === null && answer.length > 0) setSelectedId(answer[0].id);
    } catch (failure) {
      setError(failureText(failure));
    } finally {
      setLoading(false);
    }
  }, [catalog, kindFilter, setError]);

  useEffect(() => {
    void refreshListings();
  }, [refreshListings]);

  return { listings, loading, unreachable, query, setQuery, kindFilter, setKindFilter, selectedId, setSelectedId, refreshListings };
}
