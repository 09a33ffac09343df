/**
 * Whether the sign-in screen lets the screens behind it through, and the greeting between: a user
 * present when the screen mounts (restored at start-up) passes straight through; a fresh sign-in
 * is greeted for a moment, its tagline after a delay, then passes; a sign-out closes the way again.
 */

import { useEffect, useRef, useState } from 'react';
import type { AuthState } from './authState';

export const TAGLINE_DELAY_MS = 1_800;
export const SIGNED_IN_STEP_MS = 3_500;

export interface GreetingChanges {
  /** A user has just signed in: the attempt is over. */
  onFreshSignIn(): void;
  /** The user has signed out. */
  onSignOut(): void;
}

export function useSignInGreeting(currentUser: AuthState['currentUser'], { onFreshSignIn, onSignOut }: GreetingChanges) {
  const [passed, setPassed] = useState<boolean>(() => currentUser !== null);
  const [freshSignIn, setFreshSignIn] = useState(false);
  const [tagline, setTagline] = useState(false);
  const hadUser = useRef(currentUser !== null);

  useEffect(() => {
    if (currentUser && !hadUser.current && !passed) {
      setFreshSignIn(true);
      onFreshSignIn();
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
      onSignOut();
    }
    return undefined;
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [currentUser, passed]);

  // Once a fresh sign-in's greeting has run, a re-render must not restart it.
  useEffect(() => {
    if (passed) setFreshSignIn(false);
  }, [passed]);

  return { passed, freshSignIn, tagline };
}
