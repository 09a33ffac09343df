/**
 * The full-window sign-in screen. It holds back everything inside it until a
 * user is signed in; after a fresh sign-in it greets the user for a moment,
 * then lets the wrapped screens through. There is no way past it without a
 * signed-in user. The window's frame pieces it shows (the strip that drags the
 * window, the showcase beside the sign-in) are handed in by the page.
 */

import { Button, Group, Image, Loader, Stack, Text, ThemeIcon, Title } from '@mantine/core';
import { IconBrandGithub, IconBrandGoogle, IconCheck } from '@tabler/icons-react';
import { lazy, Suspense, useEffect, useRef, useState, type ReactNode } from 'react';
import '../../styles/authGate.css';
import logoUrl from '../../assets/logo.png';
import { signIn, signInWithGitHub } from './authSession';
import { cancelSignIn } from '../../bridge/accountCommands';
import { authState } from './authState';
import { useStore } from '../../utils/useStore';
import { withTimeout } from '../../shared/withTimeout';
import type { SignInAddress } from '../../bridge/events';
import { listenEvent } from '../../services/shell';

// Shown only where no browser could be opened; its tooltip's positioning library stays out of the
// sign-in screen's scripts.
const AddressToOpen = lazy(() => import('./AddressToOpen').then((module) => ({ default: module.AddressToOpen })));

export const SIGN_IN_TIMEOUT_MS = 45_000;
export const TAGLINE_DELAY_MS = 1_800;
export const SIGNED_IN_STEP_MS = 3_500;

type Attempt = 'google' | 'github' | null;

function failureText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return 'Sign-in failed.';
}


export interface AuthGateProps {
  children: ReactNode;
  /** The strip across the top by which the window is dragged. */
  dragStrip: ReactNode;
  /** What fills the right half beside the sign-in. */
  backdrop: ReactNode;
}

export function AuthGate({ children, dragStrip, backdrop }: AuthGateProps) {
  const currentUser = useStore(authState, (state) => state.currentUser);
  const [attempt, setAttempt] = useState<Attempt>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [address, setAddress] = useState<SignInAddress | null>(null);
  // A user present when the gate mounts (restored at start-up) passes straight through.
  const [passed, setPassed] = useState<boolean>(() => currentUser !== null);
  const [freshSignIn, setFreshSignIn] = useState(false);
  const [tagline, setTagline] = useState(false);
  const hadUser = useRef(currentUser !== null);
  const turnRef = useRef(0);

  useEffect(() => {
    if (currentUser && !hadUser.current && !passed) {
      setFreshSignIn(true);
      setAttempt(null);
      setFailure(null);
      const taglineTimer = setTimeout(() => setTagline(true), TAGLINE_DELAY_MS);
      const doneTimer = setTimeout(() => setPassed(true), SIGNED_IN_STEP_MS);
      hadUser.current = true;
      return () => {
        clearTimeout(taglineTimer);
        clearTimeout(doneTimer);
      };
    }
    if (!currentUser && hadUser.current) {
      hadUser.current = false;
      setPassed(false);
      setFreshSignIn(false);
      setTagline(false);
      setAttempt(null);
    }
    return undefined;
  }, [currentUser, passed]);

  // While a sign-in waits, the back end may hand over the address it could not open (it can do
  // so before the sign-in call's answer, so the gate listens for its whole life).
  const addressShown = useRef(false);
  addressShown.current = address !== null;
  useEffect(() => {
    let unlisten: (() => void) | undefined;
    let gone = false;
    listenEvent('sign-in-address', (event) => setAddress(event.payload)).then(
      (stop) => {
        if (gone) stop();
        else unlisten = stop;
      },
      (error: unknown) => console.warn('[AuthGate] Sign-in address events unavailable:', error),
    );
    return () => {
      gone = true;
      unlisten?.();
    };
  }, []);

  // Once a fresh sign-in's greeting has run, a re-render must not restart it.
  useEffect(() => {
    if (passed) setFreshSignIn(false);
  }, [passed]);

  if (currentUser && passed) return <>{children}</>;

  // Each sign-in is a turn: the back end ends the wait of an earlier one when another starts or
  // the user cancels, and the earlier one's failure is then not shown.
  const start = (which: Exclude<Attempt, null>) => {
    const turn = ++turnRef.current;
    setAttempt(which);
    setFailure(null);
    setAddress(null);
    const run = which === 'google' ? signIn() : signInWithGitHub();
    const fail = (error: unknown) => {
      if (turnRef.current !== turn) return;
      console.error('[AuthGate] Sign-in failed or timed out:', error);
      setFailure(failureText(error));
      setAttempt(null);
      setAddress(null);
    };
    const timedOut = new Error('Sign-in timed out. Please try again.');
    withTimeout(run, SIGN_IN_TIMEOUT_MS, () => timedOut).catch((error: unknown) => {
      // An address opened by hand takes longer: the back end's own wait decides then.
      if (error === timedOut && addressShown.current) run.catch(fail);
      else fail(error);
    });
  };

  const cancel = () => {
    turnRef.current += 1;
    setAttempt(null);
    setAddress(null);
    setFailure(null);
    void cancelSignIn().catch((error: unknown) => console.error('[AuthGate] Failed to cancel the sign-in:', error));
  };

  const greetingName = currentUser?.displayName || currentUser?.email || 'there';
  const busy = attempt !== null;

  return (
    <div className="tavro-auth-gate" data-testid="auth-gate">
      {dragStrip}
      <section className="tavro-auth-gate-content">
        {currentUser && freshSignIn ? (
          <Stack gap="md" data-testid="auth-gate-signed-in">
            <ThemeIcon size={48} radius="xl" color="green">
              <IconCheck size={28} />
            </ThemeIcon>
            <Title order={2}>Welcome, {greetingName}</Title>
            {tagline && <Text c="dimmed">You're going to love it here</Text>}
          </Stack>
        ) : (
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
              onClick={() => start('google')}
            >
              {attempt === 'google' ? 'Signing in...' : 'Sign in with Google'}
            </Button>
            <Button
              fullWidth
              size="lg"
              variant="default"
              leftSection={attempt === 'github' ? <Loader size="xs" /> : <IconBrandGithub size={20} />}
              disabled={attempt === 'github'}
              onClick={() => start('github')}
            >
              {attempt === 'github' ? 'Signing in...' : 'Sign in with GitHub'}
            </Button>
            {busy && (
              <Group justify="space-between" wrap="nowrap" data-testid="auth-gate-waiting">
                {/* The note wraps; the button keeps its whole label whatever the fonts measure. */}
                <Text size="sm" c="dimmed" miw={0} style={{ flex: '1 1 auto' }}>
                  Finish signing in in your browser, or choose the other account above.
                </Text>
                <Button size="compact-sm" variant="subtle" onClick={cancel} style={{ flexShrink: 0 }}>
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
        )}
      </section>
      <div className="tavro-auth-gate-lines" aria-hidden="true" />
      <section className="tavro-auth-gate-showcase">
        {backdrop}
      </section>
    </div>
  );
}
