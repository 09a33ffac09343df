// The dependency manager through the page's bridge against the real back end: assets and the
// package index come from the loopback HTTPS host, which the back end trusts through its CA
// setting; the runtime's Python is a copy of the machine's own with the uv stand-in.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, copyFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { tarGz } from './archives.mjs';
import { launchBrowser, openApp, startBackend } from './harness.mjs';
import { startHttpsHost } from '../support/https_host.mjs';

const FIXTURE = new URL('../support/python_runtime_fixture/make_fixture.py', import.meta.url).pathname;

// Records the "dep-install-progress" events the page receives.
const FOLLOW_EVENTS = `(() => {
  const Native = window.WebSocket;
  window.__depEvents = [];
  window.WebSocket = class extends Native {
    constructor(...args) {
      super(...args);
      this.addEventListener('message', (event) => {
        try {
          const m = JSON.parse(event.data);
          if (m && m.event === 'dep-install-progress') window.__depEvents.push(m.payload);
        } catch {}
      });
    }
  };
})();`;

test('runtime packages install, report ready and refuse bad removals through the bridge', async () => {
  const host = await startHttpsHost();
  const work = mkdtempSync(join(tmpdir(), 'tavro-e2e-deps-'));
  const made = spawnSync('/usr/bin/python3', [FIXTURE, '--runtime-with-uv', join(work, 'python.tar'), '--uv-wheel', work]);
  assert.equal(made.status, 0, String(made.stderr));
  mkdirSync(join(host.root, 'external-bundle', 'runtime-assets-v0.1.0'), { recursive: true });
  copyFileSync(join(work, 'python.tar'), join(host.root, 'external-bundle', 'runtime-assets-v0.1.0', 'python-runtime-windows-x64.tar.gz'));
  host.putFile('external-bundle/runtime-assets-v0.1.0/ffmpeg-windows-x64.tar.gz', tarGz({ 'ffmpeg.exe': 'ffmpeg' }));
  host.putFile('external-bundle/runtime-assets-v0.1.0/vapoursynth-core-windows-x64.tar.gz',
    tarGz({ 'vapoursynth.dll': 'core', 'wheel/vapoursynth-73-cp312-abi3-win_amd64.whl': 'wheel' }));
  for (const p of ['bestsource', 'fmtconv', 'akarin', 'miscfilters', 'vsort', 'vsncnn', 'vsmigx', 'vsov']) {
    host.putFile(`external-bundle/vs-plugins-v0.1.0/${p}-windows-x64.tar.gz`, tarGz({ [`lib${p}.dll`]: p }));
  }
  const backend = await startBackend({
    TAVRO_CA_BUNDLE: host.caFile,
    TAVRO_ASSET_HOST: host.url(''),
    TAVRO_PACKAGE_INDEX_URL: host.url('/simple'),
    TAVRO_UV_STUB_LOG: join(work, 'uv.log'),
  });
  const browser = await launchBrowser();
  try {
    const { page } = await openApp(browser, backend, '/App.html', {
      freshRuntime: true,
      beforeLoad: (p) => p.addInitScript({ content: FOLLOW_EVENTS }),
    });
    await page.waitForFunction(() => window.__TAVRO_SHELL_INTERNALS__ !== undefined);
    const call = (cmd, args = {}) =>
      page.evaluate(async ([c, a]) => {
        try {
          return { ok: true, value: await window.__TAVRO_SHELL_INTERNALS__.invoke(c, a) };
        } catch (e) {
          return { ok: false, error: String(e?.message ?? e) };
        }
      }, [cmd, args]);

    const fresh = await call('check_dependency_status');
    assert.deepEqual(fresh.value, { status: 'missing', details: ['No dependency packages installed'], installedPackages: [] });
    const listed = await call('list_packages');
    assert.equal(listed.value.length, 25);
    assert.deepEqual(Object.keys(listed.value[0]),
      ['id', 'name', 'description', 'required', 'recommended', 'disabled', 'disabledReason', 'installed', 'dependencies']);

    const unknown = await call('install_packages', { packageIds: ['nope'] });
    assert.deepEqual(unknown, { ok: false, error: 'Unknown package id: nope' });

    const installed = await call('install_packages', { packageIds: [] });
    assert.deepEqual(installed, { ok: true, value: null });
    await page.waitForFunction(() => window.__depEvents.some((e) => e.phase === 'complete'));
    const events = await page.evaluate(() => window.__depEvents);
    assert.deepEqual(events.at(-1), { packageId: 'all', dependencyId: 'all', phase: 'complete',
      message: 'Dependency installation complete', current: 3, total: 3, bytesDownloaded: 0, totalBytes: 0, bytesWritten: 0 });
    const order = events.filter((e) => e.phase === 'installing').map((e) => e.current);
    assert.deepEqual(order, [...order].sort((a, b) => a - b));

    const ready = await call('check_dependency_status');
    assert.equal(ready.value.status, 'ready');
    const deps = await call('get_installed_dependencies');
    assert.ok(deps.value['core-runtime:python-runtime'].installedPaths[0].endsWith('windows-x86/python'));
    assert.match(readFileSync(join(work, 'uv.log'), 'utf8'), /"numpy==2\.1\.3"/);

    const required = await call('uninstall_packages', { packageIds: ['core-runtime'] });
    assert.deepEqual(required, { ok: false, error: 'Cannot uninstall required package: core-runtime' });
    const badArgs = await call('uninstall_packages', { packageIds: 'ncnn' });
    assert.equal(badArgs.ok, false);
    const nothing = await call('uninstall_packages', { packageIds: ['ncnn'] });
    assert.deepEqual(nothing, { ok: true, value: null });
  } finally {
    await browser.close();
    await backend.stop();
    await host.stop();
    rmSync(work, { recursive: true, force: true });
  }
});
