import { IconCompass } from '@tabler/icons-react';
import { PagePlaceholder } from './PagePlaceholder';

export default function HubPage() {
  return <PagePlaceholder icon={IconCompass} title="Hub" line="Community plug-ins, models and pipelines." testId="page-hub" />;
}
