import { Alert, Button, Center, Group, Stack, Text, Title } from '@mantine/core';
import { IconAlertTriangle, IconRefresh } from '@tabler/icons-react';
import { Component, useState, type ErrorInfo, type ReactNode } from 'react';
import { isQueueProcessing, stopRunningWork } from '../domains/processing/queue/runningWork';

interface State {
  error: unknown;
  failed: boolean;
}

function messageOf(error: unknown): string {
  if (error instanceof Error && error.message) return error.message;
  if (typeof error === 'string' && error) return error;
  return 'Unknown error';
}

function ErrorScreen({ error }: { error: unknown }) {
  const [confirming, setConfirming] = useState(false);
  const [stopping, setStopping] = useState(false);

  const reload = async () => {
    if (isQueueProcessing()) {
      if (!confirming) {
        setConfirming(true);
        return;
      }
      setStopping(true);
      await stopRunningWork();
    }
    window.location.reload();
  };

  return (
    <Center mih="100vh" p="xl" className="tavro-error-screen">
      <Stack align="center" gap="md" maw={520}>
        <IconAlertTriangle size={40} stroke={1.5} color="var(--mantine-color-red-6)" />
        <Title order={2} c="red">
          Something went wrong
        </Title>
        <Text ta="center" c="dimmed" data-testid="error-message">
          {messageOf(error)}
        </Text>
        {confirming && (
          <Alert color="yellow" variant="light" title="A job is still running">
            Reloading stops it first.
          </Alert>
        )}
        <Group>
          <Button leftSection={<IconRefresh size={16} />} onClick={reload} loading={stopping}>
            {confirming ? 'Stop job and reload' : 'Reload App'}
          </Button>
        </Group>
      </Stack>
    </Center>
  );
}

/** Shows the error screen in place of its children when rendering below it fails. */
export class ErrorBoundary extends Component<{ children: ReactNode }, State> {
  override state: State = { error: null, failed: false };

  static getDerivedStateFromError(error: unknown): State {
    return { error, failed: true };
  }

  override componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error('ErrorBoundary caught an error:', error, info.componentStack);
  }

  override render(): ReactNode {
    if (this.state.failed) return <ErrorScreen error={this.state.error} />;
    return this.props.children;
  }
}
