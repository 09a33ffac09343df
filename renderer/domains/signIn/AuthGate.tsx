/**
 * The full-window sign-in screen. It holds back everything inside it until a
 * user is signed in; after a fresh sign-in it greets the user for a moment,
 * then lets the wrapped screens through. There is no way past it without a
 * signed-in user. The window's frame pieces it shows (the strip that drags the
 * window, the showcase beside the sign-in) are handed in by the page.
 */

import type { ReactNode } from 'react';
import '../../styles/authGate.css';
import { useStore } from '../../utils/useStore';
import { authState } from './authState';
import { SignInChoices } from './SignInChoices';
import { SignInGreeting } from './SignInGreeting';
import { useSignInAttempt } from './useSignInAttempt';
import { useSignInGreeting } from './useSignInGreeting';

export { SIGN_IN_TIMEOUT_MS } from './useSignInAttempt';
export { SIGNED_IN_STEP_MS, TAGLINE_DELAY_MS } from './useSignInGreeting';

export interface AuthGateProps {
  children: ReactNode;
  /** The strip across the top by which the window is dragged. */
  dragStrip: ReactNode;
  /** What fills the right half beside the sign-in. */
  backdrop: ReactNode;
}

export function AuthGate({ children, dragStrip, backdrop }: AuthGateProps) {
  const currentUser = useStore(authState, (state) => state.currentUser);
  const { attempt, setAttempt, failure, setFailure, address, start, cancel } = useSignInAttempt();
  const { passed, freshSignIn, tagline } = useSignInGreeting(currentUser, {
    onFreshSignIn: () => {
      setAttempt(null);
      setFailure(null);
    },
    onSignOut: () => setAttempt(null),
  });

  if (currentUser && passed) return <>{children}</>;

  return (
    <div className="tavro-auth-gate" data-testid="auth-gate">
      {dragStrip}
      <section className="tavro-auth-gate-content">
        {currentUser && freshSignIn ? (
          <SignInGreeting name={currentUser.displayName || currentUser.email || 'there'} tagline={tagline} />
        ) : (
          <SignInChoices attempt={attempt} failure={failure} address={address} onStart={start} onCancel={cancel} />
        )}
      </section>
      <div className="tavro-auth-gate-lines" aria-hidden="true" />
      <section className="tavro-auth-gate-showcase">
        {backdrop}
      </section>
    </div>
  );
}
