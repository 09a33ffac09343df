/**
 * The signed-in session: the user record, the ID token and the refresh
 * credential. Tokens live in the operating system's credential store (through
 * the back end's secure-store commands) with a copy in this window's session
 * storage; they are never written to local storage. Plain copies left there by
 * earlier versions are moved into the credential store on first read.
 */

import { deleteSecureValue, getSecureValue, githubRefreshJwt, googleRefreshToken, setSecureValue } from '../../bridge/accountCommands';
import { createStore } from '../../utils/createStore';
import { GOOGLE_CLIENT_ID } from './authSettings';

export const STORAGE_KEY_ID_TOKEN = 'auth_id_token';
export const STORAGE_KEY_REFRESH_TOKEN = 'auth_refresh_token';
export const STORAGE_KEY_USER = 'auth_user';
export const STORAGE_KEY_PROVIDER = 'auth_provider';
export const SESSION_KEY_USER_ID = 'currentUserId';

const EXPIRY_MARGIN_MS = 60_000;
const LEGACY_GOOGLE_KEYS = ['google_id_token', 'google_refresh_token', 'google_user'] as const;

export type AuthProviderName = 'google' | 'github';

export interface AuthUser {
  _id: string;
  uid: string;
  name: string | null;
  email: string | null;
  image: string | null;
  displayName: string | null;
  photoURL: string | null;
  avatarLocalPath?: string | null;
  avatarRemoteDisabled?: boolean;
  provider: AuthProviderName;
}

export type JwtClaims = Record<string, unknown>;

/** Counts the changes of the stored tokens (a new ID token, or everything cleared). */
export const authTokenState = createStore<{ revision: number }>({ revision: 0 });

function raiseAuthStateChanged(): void {
  authTokenState.update({ revision: authTokenState.get().revision + 1 });
}

function localGet(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

function localRemove(...keys: string[]): void {
  for (const key of keys) {
    try {
      window.localStorage.removeItem(key);
    } catch {
      // storage unavailable: nothing to remove
    }
  }
}

function sessionGet(key: string): string | null {
  try {
    return window.sessionStorage.getItem(key);
  } catch {
    return null;
  }
}

function sessionSet(key: string, value: string): void {
  try {
    window.sessionStorage.setItem(key, value);
  } catch {
    // storage unavailable: the credential store still holds the value
  }
}

function sessionRemove(...keys: string[]): void {
  for (const key of keys) {
    try {
      window.sessionStorage.removeItem(key);
    } catch {
      // storage unavailable
    }
  }
}

async function readSecure(key: string): Promise<string | null> {
  try {
    return await getSecureValue(key);
  } catch {
    return null;
  }
}

/** One token kind: its credential-store and session key, and the plain local copies of earlier versions. */
async function readToken(key: string): Promise<string | null> {
  const session = sessionGet(key);
  if (session) return session;
  const stored = await readSecure(key);
  if (stored) {
    sessionSet(key, stored);
    return stored;
  }
  const fallbackKey = `${key}_fallback`;
  const plain = localGet(key) ?? localGet(fallbackKey);
  if (plain) {
    await writeToken(key, plain);
    return plain;
  }
  return null;
}

async function writeToken(key: string, token: string): Promise<void> {
  try {
    await setSecureValue(key, token);
  } catch (error) {
    // The session goes on with its session copy; the next start asks for a new sign-in.
    console.error(`[Auth] Failed to store ${key} in the credential store:`, error);
  }
  localRemove(key, `${key}_fallback`);
  sessionSet(key, token);
}

export function getStoredIdToken(): Promise<string | null> {
  return readToken(STORAGE_KEY_ID_TOKEN);
}

export async function setStoredIdToken(token: string): Promise<void> {
  await writeToken(STORAGE_KEY_ID_TOKEN, token);
  raiseAuthStateChanged();
}

export function getStoredRefreshToken(): Promise<string | null> {
  return readToken(STORAGE_KEY_REFRESH_TOKEN);
}

export async function setStoredRefreshToken(token: string): Promise<void> {
  await writeToken(STORAGE_KEY_REFRESH_TOKEN, token);
}

async function hasStoredToken(key: string): Promise<boolean> {
  if (sessionGet(key)) return true;
  if (await readSecure(key)) return true;
  return Boolean(localGet(key) ?? localGet(`${key}_fallback`));
}

/** Moves the oldest sign-in keys ("google_*") into the current ones and removes them. */
export async function migrateLegacyKeys(): Promise<void> {
  const [idToken, refreshToken, user] = LEGACY_GOOGLE_KEYS.map(localGet);
  if (idToken && !(await hasStoredToken(STORAGE_KEY_ID_TOKEN))) {
    await writeToken(STORAGE_KEY_ID_TOKEN, idToken);
    try {
      window.localStorage.setItem(STORAGE_KEY_PROVIDER, 'google');
    } catch {
      // storage unavailable
    }
  }
  if (refreshToken && !(await hasStoredToken(STORAGE_KEY_REFRESH_TOKEN))) await writeToken(STORAGE_KEY_REFRESH_TOKEN, refreshToken);
  if (user && !localGet(STORAGE_KEY_USER)) {
    try {
      window.localStorage.setItem(STORAGE_KEY_USER, user);
    } catch {
      // storage unavailable
    }
  }
  localRemove(...LEGACY_GOOGLE_KEYS);
}

/** The claims of a JSON Web Token, or null for anything that is not one. No signature is checked. */
export function decodeJwtPayload(token: string): JwtClaims | null {
  const parts = token.split('.');
  if (parts.length !== 3) return null;
  try {
    let body = parts[1].replace(/-/g, '+').replace(/_/g, '/');
    while (body.length % 4 !== 0) body += '=';
    const binary = atob(body);
    const bytes = Uint8Array.from(binary, (c) => c.charCodeAt(0));
    const value: unknown = JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(bytes));
    return value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as JwtClaims) : null;
  } catch {
    return null;
  }
}

/** Expired also when it has no readable "exp"; a token within a minute of its expiry counts as expired. */
export function isTokenExpired(token: string, now: number = Date.now()): boolean {
  const claims = decodeJwtPayload(token);
  const exp = claims?.exp;
  if (typeof exp !== 'number') return true;
  return now >= exp * 1000 - EXPIRY_MARGIN_MS;
}

const claimText = (claims: JwtClaims, key: string): string | null => (typeof claims[key] === 'string' ? (claims[key] as string) : null);

export function userFromGoogleJwt(claims: JwtClaims): AuthUser {
  const uid = claimText(claims, 'sub') ?? '';
  const name = claimText(claims, 'name');
  const picture = claimText(claims, 'picture');
  return { _id: uid, uid, name, displayName: name, email: claimText(claims, 'email'), image: picture, photoURL: picture, provider: 'google' };
}

export async function tryRefreshGoogle(): Promise<string | null> {
  const refreshToken = await getStoredRefreshToken();
  if (!refreshToken) return null;
  try {
    const answer = await googleRefreshToken(GOOGLE_CLIENT_ID, refreshToken);
    await setStoredIdToken(answer.idToken);
    return answer.idToken;
  } catch (error) {
    console.error('[Auth] Google token refresh failed:', error);
    return null;
  }
}

export async function tryRefreshGitHub(): Promise<string | null> {
  const accessToken = await getStoredRefreshToken();
  if (!accessToken) return null;
  const currentJwt = await getStoredIdToken();
  if (!currentJwt) return null;
  try {
    const answer = await githubRefreshJwt(accessToken, currentJwt);
    await setStoredIdToken(answer.jwt);
    return answer.jwt;
  } catch (error) {
    console.error('[Auth] GitHub JWT refresh failed:', error);
    return null;
  }
}

export function tryRefreshIdToken(): Promise<string | null> {
  return localGet(STORAGE_KEY_PROVIDER) === 'github' ? tryRefreshGitHub() : tryRefreshGoogle();
}

/** Removes every sign-in key from every store, the credential store included. */
export async function clearAuthStorage(): Promise<void> {
  sessionRemove(STORAGE_KEY_ID_TOKEN, STORAGE_KEY_REFRESH_TOKEN);
  for (const key of [STORAGE_KEY_ID_TOKEN, STORAGE_KEY_REFRESH_TOKEN]) {
    try {
      await deleteSecureValue(key);
    } catch (error) {
      console.error(`[Auth] Failed to delete ${key} from the credential store:`, error);
    }
  }
  localRemove(
    STORAGE_KEY_ID_TOKEN,
    STORAGE_KEY_REFRESH_TOKEN,
    `${STORAGE_KEY_ID_TOKEN}_fallback`,
    `${STORAGE_KEY_REFRESH_TOKEN}_fallback`,
    STORAGE_KEY_USER,
    STORAGE_KEY_PROVIDER,
  );
  sessionRemove(SESSION_KEY_USER_ID);
  raiseAuthStateChanged();
}

export function readStoredAuthUser(): AuthUser | null {
  const text = localGet(STORAGE_KEY_USER);
  if (!text) return null;
  try {
    const value: unknown = JSON.parse(text);
    return value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as AuthUser) : null;
  } catch {
    return null;
  }
}

export function getAuthenticatedUserId(): string | null {
  const fromSession = sessionGet(SESSION_KEY_USER_ID);
  if (fromSession) return fromSession;
  const uid = readStoredAuthUser()?.uid;
  return typeof uid === 'string' && uid !== '' ? uid : null;
}
