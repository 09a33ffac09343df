import { Group, Image, Loader, Stack, Text, Title } from '@mantine/core';
import { useEffect, useState, type ReactNode } from 'react';
import { DragStrip } from '../../components/shared/DragStrip';
import { clearLaunchIntent, isLaunchAdmitted, openWelcomePage, readLaunchIntent } from '../../domains/launch/launchIntent';
import logoUrl from '../../assets/tavro-logo.png';

/** Lets the main page in only when the welcome page sent the user here; else goes to the welcome page. */
export function MainLaunchFlowGate({ children }: { children: ReactNode }) {
  const [admitted] = useState(() => isLaunchAdmitted(readLaunchIntent()));

  useEffect(() => {
    if (admitted) {
      clearLaunchIntent();
    } else {
      openWelcomePage();
    }
  }, [admitted]);

  if (admitted) return <>{children}</>;
  return (
    <div className="tavro-launch-overlay" data-testid="launch-redirect">
      <DragStrip />
      <Stack align="center" gap="sm">
        <Image src={logoUrl} w={56} h={56} alt="tavro" />
        <Title order={2}>Opening welcome</Title>
        <Text c="dimmed">Choose or create a project to continue.</Text>
        <Group gap="xs">
          <Loader size="xs" />
          <Text size="sm" c="dimmed">
            Redirecting...
          </Text>
        </Group>
      </Stack>
    </div>
  );
}
