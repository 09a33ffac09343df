import { IconWand } from '@tabler/icons-react';
import { PagePlaceholder } from './PagePlaceholder';

export default function ProcessingPage() {
  return <PagePlaceholder icon={IconWand} title="Processing" line="Live preview, speed and progress of the running job." testId="page-processing" />;
}
