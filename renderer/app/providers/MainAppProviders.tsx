import type { ReactNode } from 'react';
import { MainLaunchFlowGate } from '../startup/MainLaunchFlowGate';
import { AuthGate, BackendDatabaseClientProvider, ExternalBundleSetup, SessionRestoreGate } from './startGates';
import { ThemeIntegrationProvider } from './ThemeIntegrationProvider';

/**
 * The main page's providers, outermost first: every start passes sign-in and
 * the runtime check before the launch gate decides between this page and the
 * welcome page.
 */
export function MainAppProviders({ children }: { children: ReactNode }) {
  return (
    <BackendDatabaseClientProvider>
      <SessionRestoreGate>
        <AuthGate>
          <ExternalBundleSetup>
            <MainLaunchFlowGate>
              <ThemeIntegrationProvider>{children}</ThemeIntegrationProvider>
            </MainLaunchFlowGate>
          </ExternalBundleSetup>
        </AuthGate>
      </SessionRestoreGate>
    </BackendDatabaseClientProvider>
  );
}

/** The welcome page's providers inside the kit's. */
export function WelcomeProviders({ children }: { children: ReactNode }) {
  return <ThemeIntegrationProvider>{children}</ThemeIntegrationProvider>;
}
