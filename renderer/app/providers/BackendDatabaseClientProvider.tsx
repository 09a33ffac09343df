/**
 * The backend database client with its authentication adapter: whenever the
 * session's token changes, the shared client takes the current one.
 */

import { useEffect, type ReactNode } from 'react';
import { syncConvexClientAuth } from '../../domains/backendDatabase/convexClient';
import { useConvexGoogleAuth } from '../../domains/signIn/useConvexGoogleAuth';

export function BackendDatabaseClientProvider({ children }: { children: ReactNode }) {
  const auth = useConvexGoogleAuth();
  useEffect(() => {
    syncConvexClientAuth();
  }, [auth.isAuthenticated, auth.isLoading]);
  return <>{children}</>;
}
