import './styles/app.css';

import { KitProviders } from './app/providers/KitProviders';
import { mountPage } from './app/startup/mountPage';
import { MainApp } from './MainApp';
import { attachQueueProcessor } from './services/queue/QueueProcessor';

const mounted = mountPage({
  rootSelector: '#app-root',
  markPrefix: 'tavro:app-main',
  page: (
    <KitProviders>
      <MainApp />
    </KitProviders>
  ),
});

if (mounted) {
  // Start-up work that the first paint does not need runs after this task.
  setTimeout(() => attachQueueProcessor(), 0);
}
