// @vitest-environment jsdom
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { installFakeInternals } from '../test/fakeShell';

async function kit() {
  vi.resetModules();
  const [{ KitProviders }, { ThemeIntegrationProvider }, settings] = await Promise.all([
    import('../app/providers/KitProviders'),
    import('../app/providers/ThemeIntegrationProvider'),
    import('../domains/settings/settingsStore'),
  ]);
  return { KitProviders, ThemeIntegrationProvider, settings };
}

const scheme = () => document.documentElement.getAttribute('data-mantine-color-scheme');

describe('error screen', () => {
  it.each([
    [new Error('page broke'), 'page broke'],
    [new Error(''), 'Unknown error'],
  ])('shows the failure of a page below it', async (error, text) => {
    const { KitProviders } = await kit();
    const { ErrorBoundary } = await import('./ErrorBoundary');
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const Broken = () => {
      throw error;
    };
    render(
      <KitProviders>
        <ErrorBoundary>
          <Broken />
        </ErrorBoundary>
      </KitProviders>,
    );
    expect(screen.getByText('Something went wrong')).toBeInTheDocument();
    expect(screen.getByTestId('error-message')).toHaveTextContent(text);
    expect(screen.getByRole('button', { name: /Reload App/ })).toBeInTheDocument();
    expect(console.error).toHaveBeenCalledWith('ErrorBoundary caught an error:', error, expect.any(String));
  });
});

describe('theme synchronisation', () => {
  it('shows the stored theme setting and writes a kit change back to the setting', async () => {
    window.localStorage.setItem('tavro-settings', JSON.stringify({ theme: 'light' }));
    const { KitProviders, ThemeIntegrationProvider, settings } = await kit();
    const { ColorSchemeControl } = await import('./shared/ColorSchemeControl');
    render(
      <KitProviders>
        <ThemeIntegrationProvider>
          <ColorSchemeControl />
        </ThemeIntegrationProvider>
      </KitProviders>,
    );
    await waitFor(() => expect(scheme()).toBe('light'));
    expect(window.localStorage.getItem('data-theme')).toBe('light');
    fireEvent.click(screen.getByText('Dark'));
    await waitFor(() => expect(settings.getSettings().theme).toBe('dark'));
    fireEvent.click(screen.getByText('System'));
    await waitFor(() => expect(settings.getSettings().theme).toBe('system'));
    expect(window.localStorage.getItem('data-theme')).toBeNull();
    act(() => {
      window.dispatchEvent(new StorageEvent('storage', { key: 'data-theme', newValue: 'light' }));
    });
    await waitFor(() => expect(settings.getSettings().theme).toBe('light'));
  });
});

describe('file field', () => {
  it('passes a chosen path on and ignores a cancelled dialog', async () => {
    const answers: (string | null)[] = [null, '/v/clip.mp4'];
    const { invoke } = installFakeInternals(async () => answers.shift() ?? null);
    const { KitProviders } = await kit();
    const { FileInput } = await import('./FileInput');
    const onChange = vi.fn();
    render(
      <KitProviders>
        <FileInput value="" onChange={onChange} />
      </KitProviders>,
    );
    const field = screen.getByPlaceholderText('Select a file...');
    fireEvent.click(field);
    await waitFor(() => expect(invoke).toHaveBeenCalledTimes(1));
    expect(onChange).not.toHaveBeenCalled();
    fireEvent.click(field);
    await waitFor(() => expect(onChange).toHaveBeenCalledWith('/v/clip.mp4'));
    expect(invoke).toHaveBeenCalledWith('select_video_file');
  });
});
