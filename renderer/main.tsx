import './styles/welcome.css';

import { WelcomeProviders } from './app/providers/MainAppProviders';
import { KitProviders } from './app/providers/KitProviders';
import { disableInspection } from './app/startup/disableInspection';
import { mountPage } from './app/startup/mountPage';
import { initializeWelcomeRuntime } from './app/startup/runtimeInit';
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

if (mounted) setTimeout(initializeWelcomeRuntime, 0);
