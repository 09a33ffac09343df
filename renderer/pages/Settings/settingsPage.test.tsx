// @vitest-environment jsdom
import { act, fireEvent, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { authState } from '../../domains/signIn';
import type { AuthUser } from '../../domains/signIn';
import { resetDependencyStore } from '../../domains/dependencies/dependencyStore';
import { installFakeInternals } from '../../test/fakeShell';
import { renderWithKit } from '../../domains/processing/taskForm/renderWithKit';
import { getNavigationState, updateNavigation } from '../../stores/navigationStore';
import { DEFAULT_SETTINGS, getSettings, updateSettings, type ProcessingSettings } from '../../domains/settings/settingsStore';
import SettingsPage from './SettingsPage';
import { dedupThreshold, decimal, generatedTrtArgs, integerAtLeast, visibleSections } from '../../domains/settings/settingsRules';

beforeEach(() => {
  updateSettings({ ...DEFAULT_SETTINGS });
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});
afterEach(() => vi.restoreAllMocks());

describe('settings rules', () => {
  it.each([
    ['streams 0', integerAtLeast(1), '0', undefined],
    ['streams 3', integerAtLeast(1), '3', 3],
    ['streams with letters after digits', integerAtLeast(1), '4x', 4],
    ['workspace 128', integerAtLeast(256), '128', undefined],
    ['workspace 256', integerAtLeast(256), '256', 256],
    ['RAM -1', integerAtLeast(0), '-1', undefined],
    ['RAM text', integerAtLeast(0), 'lots', undefined],
    ['threshold 5', dedupThreshold, '5', 1],
    ['threshold 0', dedupThreshold, '0', 0.0001],
    ['threshold text', dedupThreshold, 'abc', undefined],
    ['duration -2', decimal(0), '-2', undefined],
    ['sensitivity -0.5', decimal(), '-0.5', -0.5],
  ])('%s', (_name, rule, text, saved) => expect(rule(text)).toBe(saved));

  it('generates the engine-build arguments from the settings', () => {
    expect(generatedTrtArgs(DEFAULT_SETTINGS)).toBe(
      '--avgTiming=10 --builderOptimizationLevel=4 --memPoolSize=workspace:4096M --skipInference --tacticSources=+CUDNN,+CUBLAS,+CUBLAS_LT --int4 --fp16',
    );
    const lean: ProcessingSettings = { ...DEFAULT_SETTINGS, trtCudnn: false, trtCublas: false, trtCublasLt: false, trtInt4: false, fp16: false, trtOptimizationLevel: 1, trtWorkspaceSize: 512 };
    expect(generatedTrtArgs(lean)).toBe('--avgTiming=10 --builderOptimizationLevel=1 --memPoolSize=workspace:512M --skipInference');
  });

  it('filters the section list without regard to case', () => {
    expect(visibleSections('PER').map((s) => s.id)).toEqual(['performance']);
    expect(visibleSections('')).toHaveLength(6);
  });
});

function showPage(user: AuthUser | null = null) {
  authState.update({ currentUser: user, loading: false });
  return renderWithKit(<SettingsPage />);
}

const person = (extra: Partial<AuthUser>): AuthUser => ({
  _id: 'u1', uid: 'u1', name: null, email: 'ada@example.com', image: null, displayName: null, photoURL: null, provider: 'github', ...extra,
});

const sections = () => within(screen.getByRole('list', { name: 'Settings sections' }));
const open = (label: string) => fireEvent.click(sections().getByText(label));

function commit(label: string, text: string) {
  const field = screen.getByLabelText(label);
  fireEvent.change(field, { target: { value: text } });
  fireEvent.blur(field);
}

describe('settings page', () => {
  it('filters only the section list while the open section stays shown', () => {
    showPage();
    open('Interpolation');
    fireEvent.change(screen.getByPlaceholderText('Search settings...'), { target: { value: 'per' } });
    expect(sections().getAllByRole('listitem').map((item) => item.textContent)).toEqual(['Performance']);
    expect(screen.getByTestId('settings-section-interpolation')).toBeInTheDocument();
  });

  it('commits deferred fields by their rules on leave and on Enter', () => {
    showPage();
    open('Performance');
    commit('Concurrent Streams', '0');
    commit('RAM Limit', '-1');
    expect(getSettings()).toMatchObject({ numStreams: 2, ramLimit: 0 });
    commit('RAM Limit', '2048');
    expect(getSettings().ramLimit).toBe(2048);
    expect(screen.getByTestId('ram-limit-summary')).toHaveTextContent('2.0 GB');
    const streams = screen.getByLabelText('Concurrent Streams');
    fireEvent.change(streams, { target: { value: '6' } });
    fireEvent.keyDown(streams, { key: 'Enter' });
    expect(getSettings().numStreams).toBe(6);
    // A change from elsewhere replaces the field's text.
    act(() => updateSettings({ numStreams: 3 }));
    expect(screen.getByLabelText('Concurrent Streams')).toHaveValue(3);
    expect(screen.getByText('GPU memory information not available — limit is applied as a percentage')).toBeInTheDocument();
  });

  it('clamps the de-duplication threshold, shown only while de-duplication is on', () => {
    updateSettings({ dedupMode: 'fast' });
    showPage();
    open('Interpolation');
    commit('De-Duplication Threshold', '5');
    expect(getSettings().dedupThreshold).toBe(1);
    expect(screen.getByText(/High threshold/)).toBeInTheDocument();
    commit('De-Duplication Threshold', '0');
    expect(getSettings().dedupThreshold).toBe(0.0001);
    act(() => updateSettings({ dedupMode: 'off' }));
    expect(screen.queryByLabelText('De-Duplication Threshold')).toBeNull();
  });

  it('writes generated engine-build arguments when custom arguments are switched on, regenerating them after hand edits', () => {
    showPage();
    open('Inference');
    fireEvent.click(screen.getByRole('checkbox', { name: 'Custom trtexec arguments' }));
    expect(getSettings()).toMatchObject({ trtCustomArgsEnabled: true, trtCustomArgs: generatedTrtArgs(DEFAULT_SETTINGS) });
    commit('Custom arguments', '--my-own');
    expect(getSettings().trtCustomArgs).toBe('--my-own');
    fireEvent.click(screen.getByRole('checkbox', { name: 'Custom trtexec arguments' }));
    expect(getSettings()).toMatchObject({ trtCustomArgsEnabled: false, trtCustomArgs: '' });
    fireEvent.click(screen.getByRole('checkbox', { name: 'INT4 Quantization' }));
    fireEvent.click(screen.getByRole('checkbox', { name: 'Custom trtexec arguments' }));
    expect(getSettings().trtCustomArgs).not.toContain('--int4');
    expect(getSettings().trtCustomArgs).toContain('--tacticSources=+CUDNN,+CUBLAS,+CUBLAS_LT');
  });

  it('hides the preview controls with the preview off but keeps their values', () => {
    updateSettings({ previewQuality: 'quality' });
    showPage();
    expect(screen.getByRole('radiogroup', { name: 'Preview quality' })).toBeInTheDocument();
    fireEvent.click(screen.getByRole('checkbox', { name: 'Enable Preview' }));
    expect(screen.queryByRole('radiogroup', { name: 'Preview quality' })).toBeNull();
    expect(getSettings()).toMatchObject({ preview: false, previewQuality: 'quality' });
  });

  it('opens a requested section once and empties the request', () => {
    updateNavigation({ settingsSection: 'performance' });
    const { unmount } = showPage();
    expect(screen.getByTestId('settings-section-performance')).toBeInTheDocument();
    expect(getNavigationState().settingsSection).toBe('');
    unmount();
    showPage();
    expect(screen.getByTestId('settings-section-general')).toBeInTheDocument();
  });

  it.each([
    ['no one signed in', null, null],
    ['a user with a photo', person({ displayName: 'Ada', photoURL: 'https://images.example/ada.png' }), { name: 'Ada', photo: 'true' }],
    ['a user without photo or name', person({}), { name: 'User', photo: 'false' }],
  ])('shows the signed-in user card for %s', (_case, user, shown) => {
    showPage(user);
    const card = screen.queryByTestId('settings-user-card');
    if (!shown) {
      expect(card).toBeNull();
      return;
    }
    expect(card).toHaveTextContent(shown.name);
    expect(card).toHaveTextContent('ada@example.com');
    expect(within(card!).getByTestId('settings-user-photo')).toHaveAttribute('data-has-photo', shown.photo);
  });

  it('shows the runtime dependency panel in its compact form with its heading', async () => {
    resetDependencyStore();
    installFakeInternals(async (cmd) => {
      if (cmd === 'list_packages')
        return [{ id: 'ncnn', name: 'NCNN', description: '', required: false, recommended: true, disabled: false, installed: false, dependencies: [] }];
      if (cmd === 'check_dependency_status') return { status: 'incomplete', details: [], installedPackages: [] };
      return null;
    });
    showPage();
    open('Dependencies');
    const panel = within(screen.getByTestId('settings-section-dependencies')).getByTestId('dependency-panel');
    expect(within(panel).getByRole('heading', { name: 'Dependencies' }).tagName).toBe('H3');
    expect(await within(panel).findByTestId('dependency-package-ncnn')).toBeInTheDocument();
    expect(within(panel).getByRole('button', { name: 'Install Recommended' })).toBeEnabled();
    resetDependencyStore();
    delete window.__TAVRO_SHELL_INTERNALS__;
  });
});
