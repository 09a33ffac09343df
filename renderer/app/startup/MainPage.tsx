import { lazy, Suspense } from 'react';
import { MainAppProviders } from '../providers/MainAppProviders';
import { KitProviders } from '../providers/KitProviders';
import { isMacPlatform } from '../../utils/platform';
import { ErrorBoundary } from '../../components/ErrorBoundary';
import { mountPage, whenPageIdle } from './mountPage';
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

/** Renders the main page into the document's root, then loads what its first screen does without. */
export function startMainPage(): void {
  const mounted = mountPage({ rootSelector: '#app-root', markPrefix: 'tavro:app-main', page: <MainPage /> });
  if (!mounted) return;
  // Neither is needed by the start screens, so both wait until the page's first screen has
  // rendered and the page is idle: parsed at once, they held up that screen and the page's
  // first commands.
  // The rest of the UI kit's styles: the start screens need only the part the page links.
  whenPageIdle('tavro:kit-styles', () => void import('../providers/kitStyles'));
  // The page's background work (analytics, the hub, the model library, the queue processor).
  whenPageIdle('tavro:main-runtime-init', () => void import('./runtimeInit').then((module) => module.initializeMainRuntime()));
}
