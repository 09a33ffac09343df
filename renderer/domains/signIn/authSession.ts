/**
 * The signed-in user for the screens: the start-up restore, the Google and
 * GitHub sign-ins with their registration in the backend database, and
 * sign-out. Token storage, expiry and refresh are authTokens'; the screens
 * follow `authState` with `useStore`.
 */

import { githubSignIn, googleSignIn } from '../../bridge/accountCommands';
import { api, convexClient, syncConvexClientAuth } from '../backendDatabase/convexClient';
import {
  clearAuthStorage,
  decodeJwtPayload,
  getStoredIdToken,
  isTokenExpired,
  migrateLegacyKeys,
  readStoredAuthUser,
  SESSION_KEY_USER_ID,
  setStoredIdToken,
  setStoredRefreshToken,
  STORAGE_KEY_PROVIDER,
  STORAGE_KEY_USER,
  tryRefreshIdToken,
  userFromGoogleJwt,
  type AuthProviderName,
  type AuthUser,
} from './authTokens';
import { GITHUB_CLIENT_ID, GOOGLE_CLIENT_ID } from './authSettings';
import { authState } from './authState';
import { deleteUserAvatarCache, ensureUserAvatarCached } from './avatarCache';
import { createStore } from '../../utils/createStore';

function setLocal(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // storage unavailable
  }
}

function setSession(key: string, value: string): void {
  try {
    window.sessionStorage.setItem(key, value);
  } catch {
    // storage unavailable
  }
}

const messageOf = (error: unknown): string | null => {
  if (typeof error === 'string') return error || null;
  if (error instanceof Error) return error.message || null;
  return null;
};

/** The user found at start-up, or null; clears everything when the token belongs to someone else. */
async function restoreSession(): Promise<AuthUser | null> {
  await migrateLegacyKeys();
  const record = readStoredAuthUser();
  let token = await getStoredIdToken();
  if (token && isTokenExpired(token)) token = await tryRefreshIdToken();
  if (!record || !token || isTokenExpired(token)) return null;
  const user = await ensureUserAvatarCached(record);
  const claims = decodeJwtPayload(token);
  if (typeof claims?.sub !== 'string' || claims.sub !== user.uid) {
    await clearAuthStorage();
    return null;
  }
  if (user.avatarLocalPath !== record.avatarLocalPath || user.avatarRemoteDisabled !== record.avatarRemoteDisabled)
    setLocal(STORAGE_KEY_USER, JSON.stringify(user));
  setSession(SESSION_KEY_USER_ID, user.uid);
  return user;
}

/** Registers the user with the backend database; on failure clears the session and fails. */
async function registerUser(user: AuthUser, provider: AuthProviderName): Promise<void> {
  const args: Record<string, string> = { provider, providerId: user.uid };
  if (user.email !== null) args.email = user.email;
  if (user.name !== null) args.name = user.name;
  if (user.image !== null) args.image = user.image;
  try {
    await convexClient().mutation(api.users.upsertUser, args);
  } catch (error) {
    await clearAuthStorage();
    syncConvexClientAuth();
    const message = messageOf(error);
    throw new Error(message ? `Failed to create Convex user session: ${message}` : 'Failed to create Convex user session.');
  }
  setLocal(STORAGE_KEY_USER, JSON.stringify(user));
  setSession(SESSION_KEY_USER_ID, user.uid);
}

/** The page's one restore of the stored session, which later calls share. */
const restoration = createStore<{ restoring: Promise<void> | null }>({ restoring: null });

/** Restores the stored session once per page life; `loading` stays true until it is done. */
export function restoreAuthSession(): Promise<void> {
  const started = restoration.get().restoring;
  if (started) return started;
  const restoring = restoreSession()
    .catch((error: unknown) => {
      console.error('[Auth] Failed to restore the session:', error);
      return null;
    })
    .then((user) => authState.update({ currentUser: user, loading: false }));
  restoration.update({ restoring });
  return restoring;
}

export async function signIn(): Promise<void> {
  const tokens = await googleSignIn(GOOGLE_CLIENT_ID);
  const claims = decodeJwtPayload(tokens.idToken);
  if (!claims) throw new Error('Failed to decode Google ID token');
  const user = await ensureUserAvatarCached(userFromGoogleJwt(claims));
  await setStoredIdToken(tokens.idToken);
  syncConvexClientAuth();
  setLocal(STORAGE_KEY_PROVIDER, 'google');
  if (tokens.refreshToken) await setStoredRefreshToken(tokens.refreshToken);
  await registerUser(user, 'google');
  authState.update({ currentUser: user });
}

export async function signInWithGitHub(): Promise<void> {
  const credential = await githubSignIn(GITHUB_CLIENT_ID);
  const claims = decodeJwtPayload(credential.jwt);
  if (!claims || typeof claims.sub !== 'string' || claims.sub !== credential.user.id)
    throw new Error('GitHub JWT subject does not match authenticated user.');
  const { user: gh } = credential;
  const user = await ensureUserAvatarCached({
    _id: gh.id,
    uid: gh.id,
    name: gh.name,
    displayName: gh.name,
    email: gh.email,
    image: gh.avatar_url,
    photoURL: gh.avatar_url,
    provider: 'github',
  });
  await setStoredIdToken(credential.jwt);
  syncConvexClientAuth();
  setLocal(STORAGE_KEY_PROVIDER, 'github');
  await setStoredRefreshToken(credential.accessToken);
  await registerUser(user, 'github');
  authState.update({ currentUser: user });
}

export async function logout(): Promise<void> {
  await deleteUserAvatarCache(authState.get().currentUser);
  await clearAuthStorage();
  syncConvexClientAuth();
  authState.update({ currentUser: null });
}
