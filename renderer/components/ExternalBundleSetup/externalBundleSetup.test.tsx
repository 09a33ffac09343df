// @vitest-environment jsdom
import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { renderWithKit } from '../../domains/processing/taskForm/renderWithKit';
import { installFakeInternals, installFakeShellApi } from '../../test/fakeShell';
import type { DependencyPackageDef } from '../../frontendCommandBridge';
import { ExternalBundleSetup } from './ExternalBundleGate';
import { formatBytes, formatRate, percentLabel, phaseLabel, ratesMirrored, stepLabel } from './setupProgress';
import { normalizeProgress, rawPercent, ThroughputSampler } from '../../domains/dependencies/installProgress';
import { describeSetupError, UNREACHABLE_TEXT } from './setupError';
import { missingHardware, preselected } from './setupSelection';
import { DEFAULT_GPU_STATE } from '../../domains/gpu';
import { resetDependencyStore } from '../../domains/dependencies/dependencyStore';

function pkg(id: string, extra: Partial<DependencyPackageDef> = {}): DependencyPackageDef {
  return { id, name: `${id} name`, description: `${id} text`, required: false, recommended: false, disabled: false, installed: false, dependencies: [], ...extra };
}

describe('set-up progress figures', () => {
  it('reads snake_case before camelCase and fills what is missing', () => {
    expect(normalizeProgress({ current: 2, total: 5, bytes_downloaded: 10, bytesDownloaded: 99, phase: 'odd', packageId: 'p', dependency_id: '' })).toEqual({
      part: 2, total_parts: 5, bytes_downloaded: 10, total_bytes: 0, bytes_written: 10, phase: 'installing', message: '',
      package_id: 'p', dependency_id: null, unit: 'bytes',
    });
    expect(normalizeProgress(null)).toMatchObject({ part: 0, phase: 'installing', unit: 'packages', package_id: null });
  });

  it('labels, percentages and texts', () => {
    const cases: [string, number, number, string][] = [
      ['downloading', 2, 5, 'Downloading part 2 of 5...'],
      ['downloading', 1, 1, 'Downloading...'],
      ['installing', 5, 3, 'Installing package 3 of 3...'],
      ['installing', 0, 0, 'Installing...'],
      ['verifying', 0, 0, 'Verifying integrity...'],
      ['extracting', 0, 0, 'Extracting resources...'],
      ['complete', 0, 0, 'Finalizing setup...'],
      ['other', 0, 0, 'Processing...'],
    ];
    for (const [phase, part, total, label] of cases) expect(phaseLabel(phase, part, total)).toBe(label);
    // Package counts come before bytes; the label is held within 0..100.
    const p = normalizeProgress({ current: 5, total: 3, bytesDownloaded: 1, totalBytes: 4, phase: 'downloading' });
    expect(rawPercent(p)).toBeCloseTo(166.67, 1);
    expect(percentLabel(rawPercent(p))).toBe('100%');
    expect(rawPercent(normalizeProgress({ bytesDownloaded: 1, totalBytes: 4, phase: 'downloading' }))).toBe(25);
    expect(stepLabel(normalizeProgress({ bytesDownloaded: 3 * 1048576, totalBytes: 1073741824, phase: 'downloading' }))).toBe(
      'Downloading... (3 MB / 1.0 GB)',
    );
    expect(stepLabel(null)).toBe('Initializing...');
    expect([0, 1, 1536, 1048576 * 2.4, 1073741824].map(formatBytes)).toEqual(['0 KB', '1 KB', '2 KB', '2 MB', '1.0 GB']);
    expect([0, Number.NaN, 0.5, 0.00001, 2].map(formatRate)).toEqual(['0 KB/s', '0 KB/s', '512.0 KB/s', '0.1 KB/s', '2.00 MB/s']);
  });

  it('samples throughput at most every 250 ms and keeps 45 samples', () => {
    const s = new ThroughputSampler();
    const at = (bytes: number) => normalizeProgress({ bytesDownloaded: bytes, totalBytes: 1e9, phase: 'downloading' });
    expect(s.observe(at(0), 0)).toBe(true); // first reading: a zero sample
    expect(s.observe(at(1048576), 20)).toBe(false); // under 0.05 s: ignored
    expect(s.observe(at(1048576), 100)).toBe(false); // under 250 ms since the last sample
    expect(s.observe(at(2 * 1048576), 500)).toBe(true);
    expect(s.samples().at(-1)).toEqual({ sample: 1, read: 2.5, write: 2.5 });
    expect(s.observe(normalizeProgress({ phase: 'verifying' }), 600)).toBe(true); // keeps the last rates moving
    expect(s.samples().at(-1)).toMatchObject({ read: 2.5 });
    for (let i = 0; i < 60; i++) s.observe(at(3e6 + i * 1e6), 1000 + i * 300);
    expect(s.samples()).toHaveLength(45);
    expect(ratesMirrored(s.samples())).toBe(true);
  });
});

describe('packages this machine can use', () => {
  it('a package that only backends this hardware cannot run is named with what it needs, and not preselected', () => {
    const none = DEFAULT_GPU_STATE;
    const nvidia = { ...DEFAULT_GPU_STATE, hasNVIDIA: true };
    const cases: [string, typeof none, boolean, string | null][] = [
      ['tensorrt', none, false, 'an NVIDIA GPU'],
      ['tensorrt', none, true, 'an NVIDIA GPU'],
      ['tensorrt', nvidia, false, null],
      ['onnx-runtime', none, false, null],
      ['pytorch', none, false, null],
      ['ncnn', none, false, null],
      ['core-runtime', none, false, null],
    ];
    for (const [id, gpu, windows, needs] of cases) expect(missingHardware(pkg(id), gpu, windows), `${id} ${JSON.stringify(gpu)}`).toBe(needs);
    const listed = [pkg('core-runtime', { required: true }), pkg('tensorrt', { recommended: true }), pkg('ncnn', { recommended: true }), pkg('extra')];
    expect(preselected(listed, (p) => missingHardware(p, none, false) === null)).toEqual(['core-runtime', 'ncnn']);
    expect(preselected(listed, (p) => missingHardware(p, nvidia, false) === null)).toEqual(['core-runtime', 'tensorrt', 'ncnn']);
  });
});

describe('set-up failure texts', () => {
  it('puts the cause in words and keeps the address, without its query, in the details', () => {
    const refused = 'Download failed for ffmpeg-windows-x64.tar.gz from https://h.example/api/external-bundle with status 503 Service Unavailable';
    const offline = 'Request failed for ffmpeg-windows-x64.tar.gz from https://h.example/api/external-bundle?mode=asset: Could not resolve host: h.example';
    const cases: [string | null, string, string | undefined][] = [
      [refused, 'Could not download ffmpeg-windows-x64.tar.gz: the download server answered 503 Service Unavailable. Retry later.', refused],
      [offline, UNREACHABLE_TEXT, 'Request failed for ffmpeg-windows-x64.tar.gz from https://h.example/api/external-bundle: Could not resolve host: h.example'],
      ['Failed reading stream chunk: transfer closed', 'Failed reading stream chunk: transfer closed', undefined],
      [null, 'An unexpected error occurred while downloading resources.', undefined],
    ];
    for (const [raw, summary, details] of cases) expect(describeSetupError(raw)).toEqual({ summary, ...(details ? { details } : {}) });
  });
});

describe('first-run set-up gate', () => {
  let answers: Record<string, unknown>;
  let install: { resolve: () => void; reject: (e: unknown) => void } | null;
  let shell: ReturnType<typeof installFakeShellApi>;
  let invoke: ReturnType<typeof installFakeInternals>['invoke'];

  beforeEach(() => {
    vi.stubEnv('DEV', false);
    install = null;
    answers = {
      check_dependency_status: { status: 'missing', details: [], installedPackages: [] },
      list_packages: [pkg('core-runtime', { required: true, recommended: true }), pkg('ncnn', { recommended: true }), pkg('extra')],
    };
    shell = installFakeShellApi();
    ({ invoke } = installFakeInternals(async (cmd) => {
      if (cmd === 'install_packages') return new Promise((resolve, reject) => (install = { resolve: () => resolve(null), reject }));
      const answer = answers[cmd];
      if (answer instanceof Error) throw answer.message;
      return answer;
    }));
  });
  afterEach(() => {
    vi.unstubAllEnvs();
    resetDependencyStore();
  });

  const show = () => renderWithKit(<ExternalBundleSetup><div>main window</div></ExternalBundleSetup>);
  const calls = (cmd: string) => invoke.mock.calls.filter(([c]) => c === cmd);

  it('opens at once when the dependency manager reports ready or only optional drift', async () => {
    for (const status of ['ready', 'outdated']) {
      answers.check_dependency_status = { status, details: [], installedPackages: ['core-runtime'] };
      const view = show();
      expect(await screen.findByText('main window')).toBeInTheDocument();
      view.unmount();
    }
  });

  it('offers the pending packages, installs the selection and opens on the closing event', async () => {
    answers.list_packages = [
      pkg('core-runtime', { required: true, recommended: true }),
      pkg('ncnn', { recommended: true }),
      pkg('extra'),
      pkg('UPSTREAM-REPO-CORRIDORKEY', { recommended: true }),
      pkg('upstream-repo-rife', {}),
    ];
    show();
    expect(await screen.findByText('Select resources to install')).toBeInTheDocument();
    expect(screen.queryByText('UPSTREAM-REPO-CORRIDORKEY name')).toBeNull();
    // The default selection follows the package list once it has been laid out.
    await waitFor(() => expect(screen.getByTestId('setup-selection-count')).toHaveTextContent('2 packages selected'));
    // Deselecting everything leaves only Refresh; the runtime defaults are every runtime package.
    fireEvent.click(screen.getByRole('switch', { name: 'core-runtime name' }));
    fireEvent.click(screen.getByRole('switch', { name: 'ncnn name' }));
    expect(screen.getByText('Select at least one package to continue')).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'Install selected' })).toBeDisabled();
    fireEvent.click(screen.getByRole('button', { name: 'Select runtime defaults' }));
    expect(screen.getByTestId('setup-selection-count')).toHaveTextContent('3 packages selected, about 0 KB to download');
    fireEvent.click(screen.getByRole('button', { name: 'Install selected' }));
    await waitFor(() => expect(calls('install_packages')).toHaveLength(1));
    expect(calls('install_packages')[0][1]).toEqual({ packageIds: ['core-runtime', 'ncnn', 'extra'] });
    expect(screen.getByText('Downloading resources')).toBeInTheDocument();

    // Progress: the shown percentage never goes back.
    act(() => shell.fire('dep-install-progress', { packageId: 'ncnn', dependencyId: 'vsncnn', phase: 'installing', current: 2, total: 3, message: 'Installing NCNN' }));
    expect(screen.getByTestId('setup-percent')).toHaveTextContent('67%');
    expect(screen.getByText('Package: ncnn')).toBeInTheDocument();
    act(() => shell.fire('dep-install-progress', { phase: 'installing', current: 1, total: 3 }));
    expect(screen.getByTestId('setup-percent')).toHaveTextContent('67%');
    expect(screen.getByText('Package: preparing')).toBeInTheDocument();
    // The closing event opens the gate before the install call has answered.
    act(() => shell.fire('dep-install-progress', { packageId: 'all', dependencyId: 'all', phase: 'complete', current: 3, total: 3 }));
    expect(await screen.findByText('main window')).toBeInTheDocument();
    await act(async () => install?.resolve());
    expect(screen.getByText('main window')).toBeInTheDocument();
  });

  it('offers an update of required packages whose record no longer matches the catalog', async () => {
    // After a catalog update the recorded core runtime is listed as not installed.
    answers.check_dependency_status = { status: 'incomplete', details: ['Outdated required package(s): core-runtime'], installedPackages: ['core-runtime', 'ncnn'] };
    answers.list_packages = [pkg('core-runtime', { required: true, recommended: true }), pkg('ncnn', { recommended: true, installed: true })];
    show();
    const row = await screen.findByTestId('setup-package-core-runtime');
    expect(row).toHaveTextContent('Update');
    await waitFor(() => expect(screen.getByRole('switch', { name: 'core-runtime name' })).toBeChecked());
    fireEvent.click(screen.getByRole('button', { name: 'Install selected' }));
    await waitFor(() => expect(calls('install_packages')[0]?.[1]).toEqual({ packageIds: ['core-runtime'] }));
    answers.list_packages = [pkg('core-runtime', { required: true, recommended: true, installed: true })];
    await act(async () => install?.resolve());
    expect(await screen.findByText('main window')).toBeInTheDocument();
  });

  it('shows a failed install with its text; Retry checks again', async () => {
    show();
    await waitFor(() => expect(screen.getByRole('button', { name: 'Install selected' })).toBeEnabled());
    fireEvent.click(screen.getByRole('button', { name: 'Install selected' }));
    await waitFor(() => expect(install).not.toBeNull());
    await act(async () => install?.reject("Package 'ncnn' is disabled: No reason provided"));
    expect(await screen.findByText('Download failed')).toBeInTheDocument();
    expect(screen.getByTestId('setup-error')).toHaveTextContent("Package 'ncnn' is disabled: No reason provided");
    const checks = calls('check_dependency_status').length;
    answers.check_dependency_status = { status: 'ready', details: [], installedPackages: ['core-runtime'] };
    fireEvent.click(screen.getByRole('button', { name: 'Retry' }));
    expect(await screen.findByText('main window')).toBeInTheDocument();
    expect(calls('check_dependency_status')).toHaveLength(checks + 1);
    expect(calls('install_packages')).toHaveLength(1);
  });

  it('a failed check is shown under the same heading', async () => {
    answers.list_packages = new Error('Failed to create external root: Permission denied');
    show();
    expect(await screen.findByText('Download failed')).toBeInTheDocument();
    expect(screen.getByTestId('setup-error')).toHaveTextContent('Failed to create external root: Permission denied');
  });

  it('removes its progress listener when it unmounts', async () => {
    const view = show();
    await screen.findByText('Select resources to install');
    expect(shell.listenerCount('dep-install-progress')).toBe(1);
    view.unmount();
    expect(shell.listenerCount('dep-install-progress')).toBe(0);
  });
});
