/** The hub page's bars for a failure (red) and for a finished install or publish (teal); nothing without a text. */

import { Alert } from '@mantine/core';
import { IconAlertCircle, IconCircleCheck } from '@tabler/icons-react';

export function ErrorBar({ error }: { error: string | null }) {
  if (!error) return null;
  return (
    <Alert color="red" variant="light" icon={<IconAlertCircle size={16} />} data-testid="hub-error">
      {error}
    </Alert>
  );
}

export function NoticeBar({ notice }: { notice: string | null }) {
  if (!notice) return null;
  return (
    <Alert color="teal" variant="light" icon={<IconCircleCheck size={16} />} data-testid="hub-notice">
      {notice}
    </Alert>
  );
}
