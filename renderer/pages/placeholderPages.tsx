import { IconHierarchy, IconKeyframes, IconStack2 } from '@tabler/icons-react';
import { PagePlaceholder } from './PagePlaceholder';

export const VideoEditorPage = () => (
  <PagePlaceholder icon={IconKeyframes} title="Video Editor Studio" line="Cut and combine clips on a timeline." testId="page-videoeditor" />
);

export const NodeEditorPage = () => (
  <PagePlaceholder icon={IconHierarchy} title="Node Editor" line="Compose multi-step pipelines from processing nodes." testId="page-nodeeditor" />
);

export const QueuePage = () => (
  <PagePlaceholder icon={IconStack2} title="Queue" line="Jobs waiting to run, running and done." testId="page-queue" />
);
