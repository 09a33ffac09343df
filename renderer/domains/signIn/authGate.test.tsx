// @vitest-environment jsdom
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeInternals } from '../../test/fakeShell';
import { SIGNED_IN_STEP_MS } from './useSignInGreeting';

const mutation = vi.fn();
vi.mock('../backendDatabase/convexClient', () => ({
  api: { users: { upsertUser: 'users:upsertUser' } },
  convexClient: () => ({ mutation, setAuth: vi.fn(), clearAuth: vi.fn() }),
  syncConvexClientAuth: vi.fn(),
}));

const inAnHour = () => Math.floor(Date.now() / 1000) + 3600;
const jwt = (claims: Record<string, unknown>) => `h.${Buffer.from(JSON.stringify(claims)).toString('base64url')}.s`;

function installBackEnd(answers: Record<string, () => unknown>) {
  const store = new Map<string, string>();
  installFakeInternals(async (cmd, args = {}) => {
    if (cmd === 'secure_store_get') return store.get(String(args.key)) ?? null;
    if (cmd === 'secure_store_set') return void store.set(String(args.key), String(args.value));
    if (cmd === 'secure_store_delete') return void store.delete(String(args.key));
    const answer = answers[cmd];
    if (!answer) throw `Command ${cmd} not found`;
    return answer();
  });
  return store;
}

async function renderGate() {
  vi.resetModules();
  const [{ KitProviders }, { SessionRestoreGate }, { AuthGate }] = await Promise.all([
    import('../../app/providers/KitProviders'),
    import('./SessionRestoreGate'),
    import('./AuthGate'),
  ]);
  render(
    <KitProviders>
      <SessionRestoreGate>
        <AuthGate dragStrip={null} backdrop={null}>
          <div data-testid="main-screens">screens</div>
        </AuthGate>
      </SessionRestoreGate>
    </KitProviders>,
  );
}

afterEach(() => vi.useRealTimers());

beforeEach(() => {
  mutation.mockReset();
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});

describe('sign-in gate', () => {
  it('lets a restored session straight through to the screens', async () => {
    installBackEnd({});
    window.sessionStorage.setItem('auth_id_token', jwt({ sub: 'u1', exp: inAnHour() }));
    window.localStorage.setItem('auth_user', JSON.stringify({ uid: 'u1', _id: 'u1', displayName: 'Ada', provider: 'google' }));
    await renderGate();
    expect(await screen.findByTestId('main-screens')).toBeInTheDocument();
    expect(screen.queryByTestId('auth-gate')).toBeNull();
    expect(window.sessionStorage.getItem('currentUserId')).toBe('u1');
  });

  it('clears a session whose token belongs to someone else and shows the sign-in screen', async () => {
    const store = installBackEnd({});
    store.set('auth_id_token', jwt({ sub: 'intruder', exp: inAnHour() }));
    window.localStorage.setItem('auth_user', JSON.stringify({ uid: 'u1', _id: 'u1', provider: 'google' }));
    await renderGate();
    expect(await screen.findByText('Sign in with Google')).toBeInTheDocument();
    expect(screen.queryByTestId('main-screens')).toBeNull();
    expect(store.size).toBe(0);
    expect(window.localStorage.getItem('auth_user')).toBeNull();
  });

  it('signs in with Google, registers the user, greets them and opens the screens', async () => {
    const store = installBackEnd({
      google_sign_in: () => ({
        idToken: jwt({ sub: 'g-1', exp: inAnHour(), name: 'Zoë Ångström', email: 'z@example.com' }),
        accessToken: 'a',
        refreshToken: 'r',
      }),
    });
    mutation.mockResolvedValue(null);
    vi.useFakeTimers({ shouldAdvanceTime: true });
    await renderGate();
    fireEvent.click(await screen.findByText('Sign in with Google'));
    expect(await screen.findByText('Welcome, Zoë Ångström')).toBeInTheDocument();
    expect(mutation).toHaveBeenCalledWith('users:upsertUser', { provider: 'google', providerId: 'g-1', email: 'z@example.com', name: 'Zoë Ångström' });
    expect(store.get('auth_refresh_token')).toBe('r');
    expect(window.localStorage.getItem('auth_provider')).toBe('google');
    await act(async () => {
      vi.advanceTimersByTime(SIGNED_IN_STEP_MS);
    });
    expect(await screen.findByTestId('main-screens')).toBeInTheDocument();
  });

  it.each([
    [
      'a GitHub token for another user',
      { github_sign_in: () => ({ jwt: jwt({ sub: '999', exp: inAnHour() }), accessToken: 'gho', user: { id: '1', login: 'l', name: 'n', email: null, avatar_url: '' } }) },
      'Sign in with GitHub',
      null,
      'GitHub JWT subject does not match authenticated user.',
    ],
    [
      'a refused registration',
      { github_sign_in: () => ({ jwt: jwt({ sub: '1', exp: inAnHour() }), accessToken: 'gho', user: { id: '1', login: 'l', name: 'n', email: null, avatar_url: '' } }) },
      'Sign in with GitHub',
      new Error('Unauthenticated'),
      'Failed to create Convex user session: Unauthenticated',
    ],
    [
      'a sign-in the back end refused',
      { google_sign_in: () => Promise.reject('Timed out waiting for OAuth callback.') },
      'Sign in with Google',
      null,
      'Timed out waiting for OAuth callback.',
    ],
  ])('shows the failure of %s, keeps nothing and enables the buttons again', async (_label, answers, button, refusal, text) => {
    const store = installBackEnd(answers);
    if (refusal) mutation.mockRejectedValue(refusal);
    await renderGate();
    fireEvent.click(await screen.findByText(button));
    expect(await screen.findByRole('alert')).toHaveTextContent(text);
    expect(store.size).toBe(0);
    expect(window.localStorage.getItem('auth_user')).toBeNull();
    expect(window.sessionStorage.getItem('auth_id_token')).toBeNull();
    await waitFor(() => expect(screen.getByText('Sign in with GitHub').closest('button')).not.toBeDisabled());
    expect(console.error).toHaveBeenCalledWith('[AuthGate] Sign-in failed or timed out:', expect.anything());
  });

  it('enables the buttons again after 45 s, and a sign-in that completes later still opens the gate', async () => {
    let finish: (value: unknown) => void = () => undefined;
    installBackEnd({
      github_sign_in: () => new Promise((resolve) => (finish = resolve)),
    });
    mutation.mockResolvedValue(null);
    vi.useFakeTimers({ shouldAdvanceTime: true });
    await renderGate();
    fireEvent.click(await screen.findByText('Sign in with GitHub'));
    expect(await screen.findByText('Signing in...')).toBeInTheDocument();
    // The other provider stays open to the user while the first one waits.
    expect(screen.getByText('Sign in with Google').closest('button')).not.toBeDisabled();
    await act(async () => {
      vi.advanceTimersByTime(45_000);
    });
    expect(await screen.findByRole('alert')).toHaveTextContent('Sign-in timed out. Please try again.');
    expect(screen.getByText('Sign in with GitHub').closest('button')).not.toBeDisabled();
    await act(async () => {
      finish({ jwt: jwt({ sub: '7', exp: inAnHour() }), accessToken: 'gho', user: { id: '7', login: 'l', name: '', email: null, avatar_url: '' } });
    });
    expect(await screen.findByText('Welcome, there')).toBeInTheDocument();
  });
});
