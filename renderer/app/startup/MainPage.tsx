import { lazy, Suspense } from 'react';
import { MainAppProviders } from '../providers/MainAppProviders';
import { KitProviders } from '../providers/KitProviders';
import { isMacPlatform } from '../../utils/platform';
import { ErrorBoundary } from '../../components/ErrorBoundary';
import { connectSignIn } from './signInSources';

// Before the page renders: the session gate, the sign-in and the backend database client
// provider below call the database from their first effects.
connectSignIn();

// The working window loads once the start gates let the page in: sign-in and the runtime set-up
// need none of it. Its module also installs the live-preview client of the processing page.
const MainApp = lazy(() => import('../../MainApp').then((module) => ({ default: module.MainApp })));

/** The main page: the UI kit, the start gates (session, sign-in, runtime set-up, launch) and the working window. */
export function MainPage() {
  return (
    <KitProviders>
      <MainAppProviders>
        <ErrorBoundary>
          <div className="tavro-app-window" data-transparent={isMacPlatform()}>
            <Suspense fallback={null}>
              <MainApp />
            </Suspense>
          </div>
        </ErrorBoundary>
      </MainAppProviders>
    </KitProviders>
  );
}
