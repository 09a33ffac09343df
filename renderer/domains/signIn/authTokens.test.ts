import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeInternals } from '../../test/fakeShell';
import {
  authTokenState,
  clearAuthStorage,
  getStoredIdToken,
  isTokenExpired,
  migrateLegacyKeys,
  tryRefreshIdToken,
} from './authTokens';

const jwt = (claims: Record<string, unknown>) => `h.${Buffer.from(JSON.stringify(claims)).toString('base64url')}.s`;

/** A credential store behind the secure-store commands, plus answers for the refresh commands. */
function installBackEnd(answers: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
  const store = new Map<string, string>();
  const { invoke } = installFakeInternals(async (cmd, args = {}) => {
    if (cmd === 'secure_store_get') return store.get(String(args.key)) ?? null;
    if (cmd === 'secure_store_set') return void store.set(String(args.key), String(args.value));
    if (cmd === 'secure_store_delete') return void store.delete(String(args.key));
    const answer = answers[cmd];
    if (!answer) throw `Command ${cmd} not found`;
    return answer(args);
  });
  return { store, invoke };
}

const commandsSent = (invoke: ReturnType<typeof vi.fn>) => invoke.mock.calls.map((c) => c[0]);

beforeEach(() => {
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});
afterEach(() => vi.restoreAllMocks());

describe('isTokenExpired', () => {
  it.each([
    ['exp 30 s away (inside the one-minute margin)', jwt({ exp: Math.floor(Date.now() / 1000) + 30 }), true],
    ['exp two minutes away', jwt({ exp: Math.floor(Date.now() / 1000) + 120 }), false],
    ['no exp', jwt({ sub: 'u' }), true],
    ['not a token', 'abc', true],
    ['claims that are not JSON', 'a.@@@.c', true],
  ])('%s', (_label, token, expired) => {
    expect(isTokenExpired(token)).toBe(expired);
  });
});

describe('stored tokens', () => {
  it('uses the session copy without asking the credential store', async () => {
    const { invoke } = installBackEnd();
    window.sessionStorage.setItem('auth_id_token', 'session-copy');
    expect(await getStoredIdToken()).toBe('session-copy');
    expect(invoke).not.toHaveBeenCalled();
  });

  it('copies a credential-store token into the session', async () => {
    const { store } = installBackEnd();
    store.set('auth_id_token', 'from-store');
    expect(await getStoredIdToken()).toBe('from-store');
    expect(window.sessionStorage.getItem('auth_id_token')).toBe('from-store');
  });

  it('moves a plain copy left in local storage into the credential store', async () => {
    const { store } = installBackEnd();
    window.localStorage.setItem('auth_id_token_fallback', 'plain');
    expect(await getStoredIdToken()).toBe('plain');
    expect(store.get('auth_id_token')).toBe('plain');
    expect(window.localStorage.getItem('auth_id_token_fallback')).toBeNull();
  });

  it('migrates the oldest Google keys only where nothing is stored, and removes them', async () => {
    const { store } = installBackEnd();
    window.localStorage.setItem('google_id_token', 'old-id');
    window.localStorage.setItem('google_refresh_token', 'old-refresh');
    window.localStorage.setItem('google_user', '{"uid":"u"}');
    store.set('auth_refresh_token', 'current-refresh');
    await migrateLegacyKeys();
    expect(store.get('auth_id_token')).toBe('old-id');
    expect(store.get('auth_refresh_token')).toBe('current-refresh');
    expect(window.localStorage.getItem('auth_provider')).toBe('google');
    expect(window.localStorage.getItem('auth_user')).toBe('{"uid":"u"}');
    for (const key of ['google_id_token', 'google_refresh_token', 'google_user']) expect(window.localStorage.getItem(key)).toBeNull();
  });

  it('clearing leaves no sign-in key in any store and announces the change', async () => {
    const { store } = installBackEnd();
    store.set('auth_id_token', 'i');
    store.set('auth_refresh_token', 'r');
    for (const key of ['auth_id_token', 'auth_refresh_token', 'currentUserId']) window.sessionStorage.setItem(key, 'x');
    for (const key of ['auth_user', 'auth_provider', 'auth_id_token_fallback', 'auth_refresh_token_fallback']) window.localStorage.setItem(key, 'x');
    const heard = vi.fn();
    const stop = authTokenState.subscribe(heard);
    await clearAuthStorage();
    stop();
    expect(store.size).toBe(0);
    expect(window.localStorage.length).toBe(0);
    expect(window.sessionStorage.length).toBe(0);
    expect(heard).toHaveBeenCalledTimes(1);
  });
});

describe('refresh', () => {
  it('goes to Google when no provider is stored and keeps the new ID token', async () => {
    const refresh = vi.fn(() => ({ idToken: 'new-id', accessToken: 'a' }));
    const { store } = installBackEnd({ google_refresh_token: refresh });
    store.set('auth_refresh_token', 'r');
    expect(await tryRefreshIdToken()).toBe('new-id');
    expect(refresh).toHaveBeenCalledWith(expect.objectContaining({ refreshToken: 'r' }));
    expect(store.get('auth_id_token')).toBe('new-id');
  });

  it('asks nothing for GitHub without a stored ID token, and a failed refresh changes nothing', async () => {
    const { store, invoke } = installBackEnd({
      github_refresh_jwt: () => {
        throw 'GitHub JWT refresh failed: expired';
      },
    });
    window.localStorage.setItem('auth_provider', 'github');
    store.set('auth_refresh_token', 'gho');
    expect(await tryRefreshIdToken()).toBeNull();
    expect(commandsSent(invoke)).not.toContain('github_refresh_jwt');
    store.set('auth_id_token', 'old-jwt');
    expect(await tryRefreshIdToken()).toBeNull();
    expect(store.get('auth_id_token')).toBe('old-jwt');
    expect(console.error).toHaveBeenCalledWith('[Auth] GitHub JWT refresh failed:', 'GitHub JWT refresh failed: expired');
  });
});
