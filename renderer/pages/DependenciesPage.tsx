import { IconTool } from '@tabler/icons-react';
import { PagePlaceholder } from './PagePlaceholder';

export default function DependenciesPage() {
  return <PagePlaceholder icon={IconTool} title="Dependencies" line="Runtime packages the engines need, installed and verified." testId="page-dependencies" />;
}
