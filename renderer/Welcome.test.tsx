// @vitest-environment jsdom
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeInternals, type InvokeImpl } from './test/fakeShell';

const replace = vi.fn();
const realLocation = window.location;

beforeEach(() => {
  replace.mockReset();
  Object.defineProperty(window, 'location', { configurable: true, value: { ...realLocation, replace } });
  vi.spyOn(console, 'log').mockImplementation(() => undefined);
});

afterEach(() => {
  Object.defineProperty(window, 'location', { configurable: true, value: realLocation });
});

async function renderWelcome(impl: InvokeImpl) {
  const { invoke } = installFakeInternals(impl);
  vi.resetModules();
  const [{ KitProviders }, { WelcomeProviders }, { Welcome }] = await Promise.all([
    import('./app/providers/KitProviders'),
    import('./app/providers/MainAppProviders'),
    import('./Welcome'),
  ]);
  render(
    <KitProviders>
      <WelcomeProviders>
        <Welcome />
      </WelcomeProviders>
    </KitProviders>,
  );
  return { invoke };
}

describe('welcome page', () => {
  it('shows the empty state when no stored project exists, and keeps the stored list', async () => {
    window.localStorage.setItem('projects', JSON.stringify(['/gone/a.tavro']));
    window.localStorage.setItem('auth_user', '{not json');
    await renderWelcome(async () => []);
    expect(await screen.findByText('Projects you open will appear here for quick access.')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'Account' })).toBeNull();
    expect(JSON.parse(window.localStorage.getItem('projects')!)).toEqual(['/gone/a.tavro']);
    fireEvent.click(screen.getByRole('button', { name: /Continue without project/ }));
    expect(window.sessionStorage.getItem('tavro-launch-intent')).toBe('enter-main');
    expect(replace).toHaveBeenCalledWith('./App.html');
  });

  it('lists existing recent projects with their shortened paths; a card opens its project', async () => {
    window.localStorage.setItem('projects', JSON.stringify(['/p/clip.tavro', '/q/old.tavro']));
    // The back end answers "displayPath"; an older answer's "display_path" is read too.
    await renderWelcome(async (cmd) =>
      cmd === 'check_projects_existence'
        ? [
            { path: '/p/clip.tavro', name: 'clip', displayPath: '…/p/clip.tavro' },
            { path: '/q/old.tavro', name: 'old', display_path: '…/q/old.tavro' },
          ]
        : null,
    );
    expect(await screen.findByText('…/p/clip.tavro')).toBeInTheDocument();
    expect(screen.getByText('…/q/old.tavro')).toBeInTheDocument();
    fireEvent.click(await screen.findByText('clip'));
    expect(JSON.parse(window.localStorage.getItem('tavro-navigation')!).currentProject).toBe('/p/clip.tavro');
    expect(replace).toHaveBeenCalledWith('./App.html');
  });

  it('a cancelled create leaves the page and the recent list as they were', async () => {
    window.localStorage.setItem('projects', JSON.stringify(['/p/a.tavro']));
    const { invoke } = await renderWelcome(async (cmd) => (cmd === 'create_project' ? null : []));
    await screen.findByText('Projects you open will appear here for quick access.');
    fireEvent.click(screen.getByText('Create New Project'));
    await waitFor(() => expect(invoke).toHaveBeenCalledWith('create_project'));
    expect(replace).not.toHaveBeenCalled();
    expect(JSON.parse(window.localStorage.getItem('projects')!)).toEqual(['/p/a.tavro']);
  });

  it('a created project is put first and opened', async () => {
    window.localStorage.setItem('projects', JSON.stringify(['/p/a.tavro']));
    await renderWelcome(async (cmd) => (cmd === 'create_project' ? '/p/new.tavro' : []));
    await screen.findByText('Projects you open will appear here for quick access.');
    fireEvent.click(screen.getByText('Create New Project'));
    await waitFor(() => expect(replace).toHaveBeenCalledWith('./App.html'));
    expect(JSON.parse(window.localStorage.getItem('projects')!)).toEqual(['/p/new.tavro', '/p/a.tavro']);
  });

  it('a failed open is logged and changes nothing', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await renderWelcome(async (cmd) => (cmd === 'open_project' ? Promise.reject('Command open_project not found') : []));
    fireEvent.click(screen.getByText('Open existing project'));
    await waitFor(() => expect(console.error).toHaveBeenCalledWith('Failed to open project:', 'Command open_project not found'));
    expect(replace).not.toHaveBeenCalled();
  });

  it('shows the stored user with a sign-out entry', async () => {
    window.localStorage.setItem('auth_user', JSON.stringify({ displayName: 'Ada Lovelace', email: 'ada@example.com' }));
    await renderWelcome(async () => []);
    fireEvent.click(screen.getByRole('button', { name: 'Account' }));
    fireEvent.click(await screen.findByText('Sign Out'));
    // Signing out asks first; the dialog's own Sign Out ends the session.
    const ask = await screen.findByRole('dialog', { name: 'Sign out?' });
    expect(window.localStorage.getItem('auth_user')).not.toBeNull();
    fireEvent.click(within(ask).getByRole('button', { name: 'Sign Out' }));
    await waitFor(() => expect(screen.queryByRole('button', { name: 'Account' })).toBeNull());
    expect(window.localStorage.getItem('auth_user')).toBeNull();
  });
});
