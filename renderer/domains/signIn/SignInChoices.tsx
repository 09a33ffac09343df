/**
 * The sign-in screen's welcome: the two accounts to sign in with, and while a sign-in waits the
 * note with its Cancel, the address to open by hand when no browser could be opened, and the
 * failure of the last attempt.
 */

import { Button, Group, Image, Loader, Stack, Text, Title } from '@mantine/core';
import { IconBrandGithub, IconBrandGoogle } from '@tabler/icons-react';
import { lazy, Suspense } from 'react';
import logoUrl from '../../assets/logo.png';
import type { SignInAddress } from '../../bridge/events';
import type { Attempt } from './useSignInAttempt';

// Shown only where no browser could be opened; its tooltip's positioning library stays out of the
// sign-in screen's scripts.
const AddressToOpen = lazy(() => import('./AddressToOpen').then((module) => ({ default: module.AddressToOpen })));

export interface SignInChoicesProps {
  attempt: Attempt;
  failure: string | null;
  address: SignInAddress | null;
  onStart(which: Exclude<Attempt, null>): void;
  onCancel(): void;
}

export function SignInChoices({ attempt, failure, address, onStart, onCancel }: SignInChoicesProps) {
  const busy = attempt !== null;
  return (
    <Stack gap="lg" data-testid="auth-gate-welcome">
      <Image src={logoUrl} w={56} h={56} alt="Tavro" />
      <Title order={1}>
        Welcome to <span className="tavro-auth-gate-brand">Tavro</span>
      </Title>
      <Text c="dimmed">Lets get cookin</Text>
      <Button
        fullWidth
        size="lg"
        leftSection={attempt === 'google' ? <Loader size="xs" /> : <IconBrandGoogle size={20} />}
        disabled={attempt === 'google'}
        onClick={() => onStart('google')}
      >
        {attempt === 'google' ? 'Signing in...' : 'Sign in with Google'}
      </Button>
      <Button
        fullWidth
        size="lg"
        variant="default"
        leftSection={attempt === 'github' ? <Loader size="xs" /> : <IconBrandGithub size={20} />}
        disabled={attempt === 'github'}
        onClick={() => onStart('github')}
      >
        {attempt === 'github' ? 'Signing in...' : 'Sign in with GitHub'}
      </Button>
      {busy && (
        <Group justify="space-between" wrap="nowrap" data-testid="auth-gate-waiting">
          {/* The note wraps; the button keeps its whole label whatever the fonts measure. */}
          <Text size="sm" c="dimmed" miw={0} style={{ flex: '1 1 auto' }}>
            Finish signing in in your browser, or choose the other account above.
          </Text>
          <Button size="compact-sm" variant="subtle" onClick={onCancel} style={{ flexShrink: 0 }}>
            Cancel
          </Button>
        </Group>
      )}
      {busy && address && (
        <Suspense fallback={null}>
          <AddressToOpen address={address} />
        </Suspense>
      )}
      {failure && (
        <Text c="red" size="sm" role="alert" data-testid="auth-gate-error">
          {failure}
        </Text>
      )}
    </Stack>
  );
}
