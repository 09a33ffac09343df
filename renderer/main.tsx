import './app/providers/kitStyles';
import './styles/welcome.css';

import { WelcomeProviders } from './app/providers/MainAppProviders';
import { KitProviders } from './app/providers/KitProviders';
import { disableInspection } from './app/startup/disableInspection';
import { mountPage } from './app/startup/mountPage';
import { ErrorBoundary } from './components/ErrorBoundary';
import { Welcome } from './Welcome';

disableInspection();

const mounted = mountPage({
  rootSelector: '#root',
  markPrefix: 'tavro:welcome',
  page: (
    <KitProviders>
      <WelcomeProviders>
        <ErrorBoundary>
          <Welcome />
        </ErrorBoundary>
      </WelcomeProviders>
    </KitProviders>
  ),
});

// The page's background work (analytics, the queue processor) loads after the first paint.
if (mounted) setTimeout(() => void import('./app/startup/runtimeInit').then((module) => module.initializeWelcomeRuntime()), 0);
