/**
 * The gates in the main page's provider chain: the backend database client, the sign-in provider
 * and gate, and the first-run runtime set-up.
 */
export { BackendDatabaseClientProvider } from './BackendDatabaseClientProvider';
export { AuthProvider } from '../../contexts/AuthContext';
export { AuthGate } from '../../components/auth/AuthGate';
export { ExternalBundleSetup } from '../../components/ExternalBundleSetup/ExternalBundleSetup';
