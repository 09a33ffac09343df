/**
 * The sign-in context's value and its hooks, apart from the provider so that
 * screens that only read the user (the title bar) do not load the sign-in
 * flows and the backend database client.
 */

import { createContext, useContext } from 'react';
import type { AuthUser } from '../services/auth/authService';

export interface AuthContextValue {
  currentUser: AuthUser | null;
  loading: boolean;
  signIn: () => Promise<void>;
  signInWithGitHub: () => Promise<void>;
  logout: () => Promise<void>;
}

export const AuthContext = createContext<AuthContextValue | null>(null);

export function useAuth(): AuthContextValue {
  const value = useContext(AuthContext);
  if (!value) throw new Error('useAuth must be used within an AuthProvider');
  return value;
}

/** The context value, or null where no AuthProvider is mounted (pages and tests without sign-in). */
export function useAuthIfPresent(): AuthContextValue | null {
  return useContext(AuthContext);
}
