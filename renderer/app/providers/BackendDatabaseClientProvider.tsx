/**
 * The backend database client with its authentication adapter: whenever the
 * session's token changes, the shared client takes the current one, and the
 * adapter's state is offered to the screens below.
 */

import { createContext, useContext, useEffect, type ReactNode } from 'react';
import { syncConvexClientAuth } from '../../services/backendDatabase/convexClient';
import { useConvexGoogleAuth, type BackendDatabaseAuth } from '../../services/backendDatabase/useConvexGoogleAuth';

const BackendDatabaseAuthContext = createContext<BackendDatabaseAuth | null>(null);

export function useBackendDatabaseAuth(): BackendDatabaseAuth | null {
  return useContext(BackendDatabaseAuthContext);
}

export function BackendDatabaseClientProvider({ children }: { children: ReactNode }) {
  const auth = useConvexGoogleAuth();
  useEffect(() => {
    syncConvexClientAuth();
  }, [auth.isAuthenticated, auth.isLoading]);
  return <BackendDatabaseAuthContext.Provider value={auth}>{children}</BackendDatabaseAuthContext.Provider>;
}
