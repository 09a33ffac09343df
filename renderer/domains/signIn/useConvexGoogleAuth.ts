/**
 * The backend database client's authentication adapter: whether the session's
 * ID token is usable, and the token itself (refreshed when expired or asked).
 */

import { useCallback, useEffect, useState } from 'react';
import { authTokenState, getStoredIdToken, isTokenExpired, migrateLegacyKeys, tryRefreshIdToken } from './authTokens';

export interface BackendDatabaseAuth {
  isAuthenticated: boolean;
  isLoading: boolean;
  fetchAccessToken: (options: { forceRefreshToken: boolean }) => Promise<string | null>;
}

export function useConvexGoogleAuth(): BackendDatabaseAuth {
  const [isAuthenticated, setAuthenticated] = useState(false);
  const [isLoading, setLoading] = useState(true);

  useEffect(() => {
    let active = true;
    const synchronise = async () => {
      let token = await getStoredIdToken();
      if (token && isTokenExpired(token)) token = await tryRefreshIdToken();
      if (!active) return;
      setAuthenticated(Boolean(token) && !isTokenExpired(token ?? ''));
      setLoading(false);
    };
    let unsubscribe = () => undefined as void;
    void migrateLegacyKeys().then(() => {
      if (!active) return;
      void synchronise();
      unsubscribe = authTokenState.subscribe(() => void synchronise());
    });
    return () => {
      active = false;
      unsubscribe();
    };
  }, []);

  const fetchAccessToken = useCallback(async ({ forceRefreshToken }: { forceRefreshToken: boolean }) => {
    const token = await getStoredIdToken();
    if (!token) return null;
    if (forceRefreshToken || isTokenExpired(token)) return tryRefreshIdToken();
    setAuthenticated(true);
    return token;
  }, []);

  return { isAuthenticated, isLoading, fetchAccessToken };
}
