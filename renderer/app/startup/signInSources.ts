/**
 * The layers below the sign-in learn of the session only through readers the
 * sign-in owns, handed to them here once per page: the backend database
 * client's bearer token, and whether analytics events come from a signed-in
 * window. Nothing outside the sign-in reads its storage.
 */

import { sessionIdToken } from '../../domains/signIn';
import { setSessionTokenSource } from '../../domains/backendDatabase/convexClient';

/** Whether this window's session holds an ID token. */
export const sessionSignedIn = (): boolean => sessionIdToken() !== null;

/** Gives the backend database client the session's ID token as its token. Runs before the page's first database call. */
export function connectSignIn(): void {
  setSessionTokenSource(sessionIdToken);
}
