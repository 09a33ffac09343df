import './styles/welcome.css';

import { KitProviders } from './app/providers/KitProviders';
import { mountPage } from './app/startup/mountPage';
import { Welcome } from './Welcome';

mountPage({
  rootSelector: '#root',
  markPrefix: 'tavro:welcome',
  page: (
    <KitProviders>
      <Welcome />
    </KitProviders>
  ),
});
