import type { ReactNode } from 'react';

/**
 * Places in the main page's provider chain that belong to other parts of the
 * application: the first-run runtime set-up. Until it exists, it lets its
 * children through unchanged. The backend database client, the sign-in
 * provider and the sign-in gate are real.
 */
function PassThrough({ children }: { children: ReactNode }) {
  return <>{children}</>;
}

export { BackendDatabaseClientProvider } from './BackendDatabaseClientProvider';
export { AuthProvider } from '../../contexts/AuthContext';
export { AuthGate } from '../../components/auth/AuthGate';
export const ExternalBundleSetup = PassThrough;
