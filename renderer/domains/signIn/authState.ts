/**
 * The signed-in user as the screens see it: null until a session is restored
 * or a sign-in finishes (the flows that set it are in authSession).
 */

import { createStore } from '../../utils/createStore';
import type { AuthUser } from './authTokens';

export interface AuthState {
  currentUser: AuthUser | null;
  /** True until the start-up restore has finished. */
  loading: boolean;
}

export const authState = createStore<AuthState>({ currentUser: null, loading: true });
