import './styles/app.css';

import { lazy, Suspense } from 'react';
import { MainAppProviders } from './app/providers/MainAppProviders';
import { KitProviders } from './app/providers/KitProviders';
import { isMacPlatform } from './utils/platform';
import { afterFirstTask, mountPage } from './app/startup/mountPage';
import { ErrorBoundary } from './components/ErrorBoundary';

// The working window loads once the start gates let the page in: sign-in and the runtime set-up
// need none of it. Its module also installs the live-preview client of the processing page.
const MainApp = lazy(() => import('./MainApp').then((module) => ({ default: module.MainApp })));

const mounted = mountPage({
  rootSelector: '#app-root',
  markPrefix: 'tavro:app-main',
  page: (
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
  ),
});

// The rest of the UI kit's styles: the start screens need only the part loaded with the page.
if (mounted) afterFirstTask('tavro:kit-styles', () => void import('./app/providers/kitStyles'));
// The page's background work (analytics, the hub, the model library, the queue processor) loads after the first paint.
if (mounted) afterFirstTask('tavro:main-runtime-init', () => void import('./app/startup/runtimeInit').then((module) => module.initializeMainRuntime()));
