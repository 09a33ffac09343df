// @vitest-environment jsdom
import { act, fireEvent, renderHook, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { renderWithKit } from '../processing/taskForm/renderWithKit';
import { installFakeInternals, installFakeShellApi } from '../../test/fakeShell';
import type { DependencyPackageDef } from '../../frontendCommandBridge';
import { getDependencyState, installDependencyPackages, resetDependencyStore } from './dependencyStore';
import { DependencyManagerPanel, formatPackageSize, recommendedIds } from './DependencyManagerPanel';
import { useExternalBundle } from '../../hooks/useExternalBundle';
import { useRuntimeDependencyState } from '../processing/taskForm/sources/runtimeDependencies';

function pkg(id: string, extra: Partial<DependencyPackageDef> = {}, sizes: number[] = [1000]): DependencyPackageDef {
  return {
    id, name: `${id} name`, description: '', required: false, recommended: false, disabled: false, installed: false,
    dependencies: sizes.map((sizeEstimate, i) => ({ id: `${id}-${i}`, displayName: '', packageName: '', version: '', dependencyType: 'binary', sizeEstimate, autoUpdate: false })),
    ...extra,
  };
}

describe('dependency panel', () => {
  let packages: DependencyPackageDef[];
  let failNext: Record<string, string>;
  let shell: ReturnType<typeof installFakeShellApi>;
  let invoke: ReturnType<typeof installFakeInternals>['invoke'];

  beforeEach(() => {
    resetDependencyStore();
    failNext = {};
    packages = [
      pkg('core-runtime', { required: true, recommended: true, installed: true }),
      pkg('ncnn', { recommended: true }),
      pkg('tensorrt', { disabled: true, installed: true }),
      pkg('extra', {}, [1048575]),
    ];
    shell = installFakeShellApi();
    ({ invoke } = installFakeInternals(async (cmd, args) => {
      if (failNext[cmd]) {
        const text = failNext[cmd];
        delete failNext[cmd];
        throw text;
      }
      if (cmd === 'list_packages') return packages;
      if (cmd === 'check_dependency_status')
        return { status: packages.every((p) => p.installed || !p.required) ? 'ready' : 'incomplete', details: [], installedPackages: packages.filter((p) => p.installed).map((p) => p.id) };
      if (cmd === 'install_packages' || cmd === 'uninstall_packages') {
        const ids = (args as { packageIds: string[] }).packageIds;
        packages = packages.map((p) => (ids.includes(p.id) ? { ...p, installed: cmd === 'install_packages' } : p));
        return null;
      }
      return null;
    }));
  });
  afterEach(() => resetDependencyStore());

  const card = (id: string) => within(screen.getByTestId(`dependency-package-${id}`));

  it('sizes, and which packages "Install Recommended" takes', () => {
    expect([1610612736, 5242880, 1048575, 1000, 0].map(formatPackageSize)).toEqual(['1.5 GB', '5 MB', '1024 KB', '1 KB', '1 KB']);
    expect(recommendedIds(packages)).toEqual(['ncnn']);
  });

  it('lists every package with the button its state allows, installs and removes with the status following', async () => {
    renderWithKit(<DependencyManagerPanel />);
    await screen.findByTestId('dependency-package-ncnn');
    expect(screen.getByTestId('dependency-status')).toHaveTextContent('Status: readyInstalled packages: 2');
    expect(card('core-runtime').getByRole('button', { name: 'Uninstall' })).toBeDisabled();
    expect(card('tensorrt').getByRole('button', { name: 'Disabled' })).toBeDisabled();
    expect(card('extra').getByText('1024 KB')).toBeInTheDocument();
    expect(card('extra').getByText('1 dependencies')).toBeInTheDocument();

    fireEvent.click(card('ncnn').getByRole('button', { name: 'Install' }));
    await waitFor(() => expect(card('ncnn').getByRole('button', { name: 'Uninstall' })).toBeEnabled());
    expect(invoke.mock.calls.find(([c]) => c === 'install_packages')?.[1]).toEqual({ packageIds: ['ncnn'] });
    expect(screen.getByTestId('dependency-status')).toHaveTextContent('Installed packages: 3');
    expect(screen.getByRole('button', { name: 'Install Recommended' })).toBeDisabled();

    fireEvent.click(card('ncnn').getByRole('button', { name: 'Uninstall' }));
    await waitFor(() => expect(card('ncnn').getByRole('button', { name: 'Install' })).toBeEnabled());
    expect(screen.getByTestId('dependency-status')).toHaveTextContent('Installed packages: 2');
  });

  it('shows install progress as it arrives', async () => {
    renderWithKit(<DependencyManagerPanel compact />);
    await screen.findByTestId('dependency-package-ncnn');
    act(() => shell.fire('dep-install-progress', { packageId: 'ncnn', dependencyId: 'vsncnn', phase: 'installing', message: 'Installing NCNN', current: 1, total: 2 }));
    expect(screen.getByTestId('dependency-progress')).toHaveTextContent('Installing NCNN');
    expect(screen.getByTestId('dependency-progress')).toHaveTextContent('1 / 2 packages');
    act(() => shell.fire('dep-install-progress', { packageId: 'all', dependencyId: 'all', phase: 'complete', message: 'Dependencies already up to date', current: 0, total: 0 }));
    expect(screen.getByTestId('dependency-progress')).toHaveTextContent('0 / 0 packages');
  });

  it('a failed command shows its text and keeps the list; a second request while one runs is dropped', async () => {
    renderWithKit(<DependencyManagerPanel />);
    await screen.findByTestId('dependency-package-ncnn');
    failNext.uninstall_packages = 'Cannot uninstall required package: core-runtime';
    await act(async () => {
      // Straight through the store: the panel's button for it is disabled.
      const { uninstallDependencyPackages } = await import('./dependencyStore');
      await uninstallDependencyPackages(['core-runtime']);
    });
    expect(screen.getByTestId('dependency-error')).toHaveTextContent('Cannot uninstall required package: core-runtime');
    expect(screen.getByTestId('dependency-package-core-runtime')).toBeInTheDocument();

    const first = installDependencyPackages(['ncnn']);
    const second = installDependencyPackages(['extra']);
    await act(async () => {
      await Promise.all([first, second]);
    });
    expect(invoke.mock.calls.filter(([c]) => c === 'install_packages')).toHaveLength(1);
    expect(getDependencyState().error).toBeNull();
    // Refresh clears the error and reloads.
    failNext.list_packages = 'Failed to read dependency manifest: Is a directory';
    fireEvent.click(screen.getByRole('button', { name: 'Refresh' }));
    expect(await screen.findByText('Failed to read dependency manifest: Is a directory')).toBeInTheDocument();
    expect(screen.getByTestId('dependency-package-ncnn')).toBeInTheDocument();
  });

  it('one listing serves every reader: the panel, the set-up screen and the runtime filters', async () => {
    renderWithKit(<DependencyManagerPanel />);
    const setup = renderHook(() => useExternalBundle());
    const runtime = renderHook(() => useRuntimeDependencyState());
    await screen.findByTestId('dependency-package-ncnn');
    await waitFor(() => expect(setup.result.current.status).toBe('ready'));
    expect(invoke.mock.calls.filter(([c]) => c === 'list_packages')).toHaveLength(1);
    expect(setup.result.current.packages.map((p) => p.id)).toEqual(['core-runtime', 'ncnn', 'tensorrt', 'extra']);
    expect(runtime.result.current.installedPackageIds).toEqual(['core-runtime', 'tensorrt']);

    // An install in the panel is what every reader sees next, from the listing asked after it.
    fireEvent.click(card('ncnn').getByRole('button', { name: 'Install' }));
    await waitFor(() => expect(runtime.result.current.installedPackageIds).toEqual(['core-runtime', 'ncnn', 'tensorrt']));
    expect(setup.result.current.packages.find((p) => p.id === 'ncnn')?.installed).toBe(true);
    expect(invoke.mock.calls.filter(([c]) => c === 'list_packages')).toHaveLength(2);
  });
});
