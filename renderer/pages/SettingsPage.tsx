import { IconSettings } from '@tabler/icons-react';
import { ColorSchemeControl } from '../components/shared/ColorSchemeControl';
import { PagePlaceholder } from './PagePlaceholder';

export default function SettingsPage() {
  return (
    <PagePlaceholder icon={IconSettings} title="Settings" line="Processing, performance and interface preferences." testId="page-settings">
      <ColorSchemeControl size="sm" />
    </PagePlaceholder>
  );
}
