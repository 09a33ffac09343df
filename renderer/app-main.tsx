import './app/startup/startScreenStyles';
import './styles/app.css';

import { afterFirstCalls } from './app/startup/afterFirstCalls';
import { showPageLoadFailure } from './app/startup/pageMessage';

// The entry holds neither React nor the page: the document's scripts end at once, and the page
// (React, the UI kit, the start gates and what they use) is requested once the calls sent by then
// have their answers, so the window answers the page's first commands before any of those
// scripts is parsed. Parsing React alone holds the page's thread for tens of milliseconds in a
// fresh web process. The root renders once the page has arrived: until then it would show what
// the session gate shows while it restores the session, nothing.
void afterFirstCalls()
  .then(() => import('./app/startup/MainPage'))
  .then(
    ({ startMainPage }) => startMainPage(),
    (error: unknown) => showPageLoadFailure('#app-root', error),
  );
