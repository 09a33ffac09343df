/**
 * The gates in the main page's provider chain: the backend database client, the session restore
 * and the sign-in gate, and the first-run runtime set-up.
 */
export { BackendDatabaseClientProvider } from './BackendDatabaseClientProvider';
export { SessionRestoreGate } from '../../domains/signIn/SessionRestoreGate';
export { AuthGate } from '../../components/auth/AuthGate';
export { ExternalBundleSetup } from '../../components/ExternalBundleSetup/ExternalBundleGate';
