import './styles/app.css';

import { MainAppProviders } from './app/providers/MainAppProviders';
import { KitProviders } from './app/providers/KitProviders';
import { isMacPlatform } from './utils/platform';
import { afterFirstTask, mountPage } from './app/startup/mountPage';
import { initializeMainRuntime } from './app/startup/runtimeInit';
import { ErrorBoundary } from './components/ErrorBoundary';
import { MainApp } from './MainApp';
import { installLivePreview } from './services/livePreview';

// The processing page draws the running job's preview frames through the live-preview client.
installLivePreview();

const mounted = mountPage({
  rootSelector: '#app-root',
  markPrefix: 'tavro:app-main',
  page: (
    <KitProviders>
      <MainAppProviders>
        <ErrorBoundary>
          <div className="tavro-app-window" data-transparent={isMacPlatform()}>
            <MainApp />
          </div>
        </ErrorBoundary>
      </MainAppProviders>
    </KitProviders>
  ),
});

if (mounted) afterFirstTask('tavro:main-runtime-init', initializeMainRuntime);
