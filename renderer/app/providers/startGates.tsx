/**
 * The gates in the main page's provider chain: the backend database client, the session restore
 * and the sign-in gate, and the first-run runtime set-up.
 */

import type { ReactNode } from 'react';
import { AuthGate as SignInGate } from '../../domains/signIn/AuthGate';
import { DragStrip } from '../../components/shared/DragStrip';
import { ShowcaseBackdrop } from '../../components/welcome/ShowcaseBackdrop';

export { BackendDatabaseClientProvider } from './BackendDatabaseClientProvider';
export { SessionRestoreGate } from '../../domains/signIn/SessionRestoreGate';
export { ExternalBundleSetup } from '../../components/ExternalBundleSetup/ExternalBundleGate';

/** The sign-in gate in the window's frame: the drag strip across its top and the showcase beside the sign-in. */
export function AuthGate({ children }: { children: ReactNode }) {
  return (
    <SignInGate dragStrip={<DragStrip />} backdrop={<ShowcaseBackdrop />}>
      {children}
    </SignInGate>
  );
}
