import './app/startup/startScreenStyles';
import './styles/app.css';

import { lazy, Suspense } from 'react';
import { mountPage, PageLoadFailure, whenPageIdle } from './app/startup/mountPage';

// The entry holds React alone: the page (the UI kit, the start gates and what they use) is
// requested at once and evaluated after it, so the window can answer the page's first commands
// before the rest of its scripts have run. Until the page arrives the window shows what the
// session gate shows while it restores the session: nothing.
const page = import('./app/startup/MainPage');
const MainPage = lazy(() =>
  page.then(
    (module) => ({ default: module.MainPage }),
    (error: unknown) => ({ default: () => <PageLoadFailure error={error} /> }),
  ),
);

const mounted = mountPage({
  rootSelector: '#app-root',
  markPrefix: 'tavro:app-main',
  page: (
    <Suspense fallback={null}>
      <MainPage />
    </Suspense>
  ),
});

if (mounted) {
  void page.then(
    () => {
      // Neither is needed by the start screens, so both wait until the page's first screen has
      // rendered and the page is idle: parsed at once, they held up that screen and the page's
      // first commands.
      // The rest of the UI kit's styles: the start screens need only the part the page links.
      whenPageIdle('tavro:kit-styles', () => void import('./app/providers/kitStyles'));
      // The page's background work (analytics, the hub, the model library, the queue processor).
      whenPageIdle('tavro:main-runtime-init', () => void import('./app/startup/runtimeInit').then((module) => module.initializeMainRuntime()));
    },
    () => undefined,
  );
}
