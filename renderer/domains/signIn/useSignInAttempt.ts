/**
 * A sign-in under way on the sign-in screen: which account is being signed in, the failure to
 * show, and the address the back end could not open in a browser. Each sign-in is a turn: the back
 * end ends the wait of an earlier one when another starts or the user cancels, and the earlier
 * one's failure is then not shown.
 */

import { useEffect, useRef, useState } from 'react';
import { cancelSignIn } from '../../bridge/accountCommands';
import type { SignInAddress } from '../../bridge/events';
import { listenEvent } from '../../services/shell';
import { withTimeout } from '../../shared/withTimeout';
import { signIn, signInWithGitHub } from './authSession';

export const SIGN_IN_TIMEOUT_MS = 45_000;

export type Attempt = 'google' | 'github' | null;

function failureText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return 'Sign-in failed.';
}

export function useSignInAttempt() {
  const [attempt, setAttempt] = useState<Attempt>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [address, setAddress] = useState<SignInAddress | null>(null);
  const turnRef = useRef(0);

  // While a sign-in waits, the back end may hand over the address it could not open (it can do
  // so before the sign-in call's answer, so the screen listens for its whole life).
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

  return { attempt, setAttempt, failure, setFailure, address, start, cancel };
}
