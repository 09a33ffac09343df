import { act, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeInternals, installFakeShellApi, type InvokeImpl } from './test/fakeShell';

/** Renders the main page's working window with the kit's providers, after the shell is in place. */
async function renderMainApp() {
  vi.resetModules();
  const [{ KitProviders }, { MainApp }] = await Promise.all([
    import('./app/providers/KitProviders'),
    import('./MainApp'),
  ]);
  return render(
    <KitProviders>
      <MainApp />
    </KitProviders>,
  );
}

function installShell(impl: InvokeImpl) {
  const internals = installFakeInternals(impl);
  const shell = installFakeShellApi();
  return { ...internals, ...shell };
}

afterEach(() => {
  vi.restoreAllMocks();
});

describe('MainApp back-end status', () => {
  it('shows "Back end connected" when the back end answers', async () => {
    const { invoke } = installShell(async (cmd) => (cmd === 'is_app_packaged' ? true : null));
    await renderMainApp();
    await waitFor(() => expect(screen.getByTestId('backend-status')).toHaveTextContent(/^Back end connected$/));
    expect(invoke).toHaveBeenCalledWith('is_app_packaged');
  });

  it('shows "Back end unavailable" when the call fails', async () => {
    installShell(() => Promise.reject('no back end'));
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await renderMainApp();
    await waitFor(() => expect(screen.getByTestId('backend-status')).toHaveTextContent(/^Back end unavailable$/));
  });

  it('shows "Back end unavailable" outside the desktop shell', async () => {
    await renderMainApp();
    expect(screen.getByTestId('backend-status')).toHaveTextContent(/^Back end unavailable$/);
  });
});

describe('MainApp event log', () => {
  it('lists each "ffmpeg-log" payload in arrival order and stops listening on unmount', async () => {
    const { fire, listenerCount } = installShell(async () => true);
    const view = await renderMainApp();
    await waitFor(() => expect(listenerCount('ffmpeg-log')).toBe(1));

    act(() => {
      fire('ffmpeg-log', 'frame=1 fps=0.0');
      fire('ffmpeg-log', 'frame=2 fps=24.0');
      fire('other-event', 'ignored');
    });

    const items = within(screen.getByTestId('event-log')).getAllByRole('listitem');
    expect(items.map((item) => item.textContent)).toEqual(['frame=1 fps=0.0', 'frame=2 fps=24.0']);

    view.unmount();
    expect(listenerCount('ffmpeg-log')).toBe(0);
  });
});
