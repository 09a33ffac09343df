import './app/startup/startScreenStyles';
import './styles/app.css';

import { afterFirstCalls } from './app/startup/afterFirstCalls';
import { mountPage, PageLoadFailure, whenPageIdle } from './app/startup/mountPage';

// The entry holds React alone: the page (the UI kit, the start gates and what they use) is
// requested once the document's scripts have run and the calls sent by then have their answers,
// so the window answers the page's first commands before the rest of its scripts are parsed.
// The root renders once the page has arrived: until then it would show what the session gate
// shows while it restores the session, nothing, and its render would hold up those answers too.
void afterFirstCalls()
  .then(() => import('./app/startup/MainPage'))
  .then(
    ({ MainPage }) => {
      const mounted = mountPage({ rootSelector: '#app-root', markPrefix: 'tavro:app-main', page: <MainPage /> });
      if (!mounted) return;
      // Neither is needed by the start screens, so both wait until the page's first screen has
      // rendered and the page is idle: parsed at once, they held up that screen and the page's
      // first commands.
      // The rest of the UI kit's styles: the start screens need only the part the page links.
      whenPageIdle('tavro:kit-styles', () => void import('./app/providers/kitStyles'));
      // The page's background work (analytics, the hub, the model library, the queue processor).
      whenPageIdle('tavro:main-runtime-init', () => void import('./app/startup/runtimeInit').then((module) => module.initializeMainRuntime()));
    },
    (error: unknown) => {
      mountPage({ rootSelector: '#app-root', markPrefix: 'tavro:app-main', page: <PageLoadFailure error={error} /> });
    },
  );
