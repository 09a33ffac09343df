import type { ReactNode } from 'react';

/**
 * Places in the main page's provider chain that belong to other parts of the
 * application: the backend database client, the sign-in provider and gate,
 * and the first-run runtime set-up. Until those parts exist, each place lets
 * its children through unchanged.
 */
function PassThrough({ children }: { children: ReactNode }) {
  return <>{children}</>;
}

export const BackendDatabaseClientProvider = PassThrough;
export const AuthProvider = PassThrough;
export const AuthGate = PassThrough;
export { ExternalBundleSetup } from '../../components/ExternalBundleSetup/ExternalBundleSetup';
