import { Badge } from '@mantine/core';
import type { BackendStatus } from '../hooks/useBackendStatus';

const LABELS: Record<BackendStatus, string> = {
  checking: 'Connecting…',
  connected: 'Back end connected',
  unavailable: 'Back end unavailable',
};

const COLORS: Record<BackendStatus, string> = {
  checking: 'gray',
  connected: 'teal',
  unavailable: 'red',
};

export function BackendStatusBadge({ status }: { status: BackendStatus }) {
  return (
    <Badge data-testid="backend-status" data-status={status} color={COLORS[status]} variant="dot" size="md" tt="none">
      {LABELS[status]}
    </Badge>
  );
}
