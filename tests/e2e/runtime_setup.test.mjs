// The first-run set-up screen and the dependency panel against the real back end: every runtime
// asset comes from the loopback HTTPS host, which the back end trusts through its CA setting; the
// runtime's Python is a copy of the machine's own with the uv stand-in.
import { after, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { tarGz } from './archives.mjs';
import { openApp, sharedBrowser, startBackend, userFolder } from './harness.mjs';
import { interpolationItem, makeClip, openWithQueue, showQueue } from './road.mjs';
import { startHttpsHost } from '../support/https_host.mjs';

// One browser for the file; each test opens its own contexts against a back end of its own.
const perFile = sharedBrowser();

const FIXTURE = new URL('../support/python_runtime_fixture/make_fixture.py', import.meta.url).pathname;

// "…&tag=T&asset=A" with the platform placeholders filled in -> [T, A].
function tagAndAsset(url) {
  const u = new URL(url.replaceAll('{platform}', 'windows').replaceAll('{arch}', 'x64'));
  return [u.searchParams.get('tag'), u.searchParams.get('asset')];
}

// The Python runtime (a copy of the machine's own with the uv stand-in) and the uv wheel, made once
// for the file: tests serve copies of them.
let fixture;
function pythonFixture() {
  if (fixture) return fixture;
  const dir = mkdtempSync(join(tmpdir(), 'tavro-e2e-setup-python-'));
  const made = spawnSync('/usr/bin/python3', [FIXTURE, '--runtime-with-uv', join(dir, 'python.tar'), '--uv-wheel', dir]);
  assert.equal(made.status, 0, String(made.stderr));
  fixture = dir;
  return dir;
}
after(() => {
  if (fixture) rmSync(fixture, { recursive: true, force: true });
});

// Installs run for long on a busy machine; the bound names one that never ends.
const INSTALL_LIMIT = 180000;

// A host serving every asset the catalog names (small archives; the Python runtime is the real
// one) and a back end that installs from it.
async function setUp() {
  const host = await startHttpsHost();
  const work = mkdtempSync(join(tmpdir(), 'tavro-e2e-setup-'));
  const python = pythonFixture();
  mkdirSync(join(host.root, 'packages'), { recursive: true });
  copyFileSync(join(python, 'uv-0.0.0-py3-none-any.whl'), join(host.root, 'packages', 'uv-0.0.0-py3-none-any.whl'));
  const backend = await startBackend({
    TAVRO_CA_BUNDLE: host.caFile,
    TAVRO_ASSET_HOST: host.url(''),
    TAVRO_PACKAGE_INDEX_URL: host.url('/simple'),
    TAVRO_PYTORCH_CPU_INDEX_URL: host.url('/simple'),
    TAVRO_VSSPANDREL_ARCHIVE_URL: host.url('/vs-spandrel.tar.gz'),
    TAVRO_UV_STUB_LOG: join(work, 'uv.log'),
  });
  const serveCatalog = (packages) => {
    for (const p of packages)
      for (const d of p.dependencies) {
        if (!d.downloadUrl) continue;
        const [tag, asset] = tagAndAsset(d.downloadUrl);
        const target = `external-bundle/${tag}/${asset}`;
        if (d.id === 'python-runtime') {
          mkdirSync(join(host.root, 'external-bundle', tag), { recursive: true });
          copyFileSync(join(python, 'python.tar'), join(host.root, target));
        } else if (d.id === 'vapoursynth-core') {
          host.putFile(target, tarGz({ 'vapoursynth.dll': 'core', 'wheel/vapoursynth-73-cp312-abi3-win_amd64.whl': 'wheel' }));
        } else {
          host.putFile(target, tarGz({ [`${d.id}.bin`]: d.id }));
        }
      }
  };
  return {
    host,
    backend,
    serveCatalog,
    async stop() {
      await backend.stop();
      await host.stop();
      rmSync(work, { recursive: true, force: true });
    },
  };
}

// Notes every percentage the set-up screen shows, in order.
const FOLLOW_PERCENT = `(() => {
  window.__setupPercents = [];
  new MutationObserver(() => {
    const shown = document.querySelector('[data-testid="setup-percent"]')?.textContent;
    if (shown && window.__setupPercents.at(-1) !== shown) window.__setupPercents.push(shown);
  }).observe(document, { subtree: true, childList: true, characterData: true });
})();`;

const hasNvidia = async (page) =>
  ((await page.evaluate(() => window.__TAVRO_SHELL_INTERNALS__.invoke('get_hardware_info')))?.gpu ?? []).some((gpu) => /NVIDIA/i.test(gpu.vendor));

// A byte count as the set-up screen and the Dependencies page write it.
function sizeText(bytes) {
  if (bytes <= 0) return '0 KB';
  if (bytes >= 1024 ** 3) return `${(bytes / 1024 ** 3).toFixed(1)} GB`;
  if (bytes >= 1024 ** 2) return `${Math.round(bytes / 1024 ** 2)} MB`;
  return `${Math.max(1, Math.round(bytes / 1024))} KB`;
}
const bytesOf = (p) => p.dependencies.reduce((sum, d) => sum + (d.sizeEstimate || 0), 0);

test('the selection offers what this machine can use, with each package\'s size and the total, and says what the Linux runtime cannot run', async () => {
  const backend = await startBackend();
  try {
    const { page } = await openApp(perFile.browser, backend, '/App.html', { freshRuntime: true });
    await page.getByText('Select resources to install').waitFor();
    const packages = await page.evaluate(() => window.__TAVRO_SHELL_INTERNALS__.invoke('list_packages'));
    const nvidia = await hasNvidia(page);
    const tensorrt = page.getByTestId('setup-package-tensorrt');
    await tensorrt.waitFor();
    const on = (id) => page.getByTestId(`setup-package-${id}`).getByRole('switch').isChecked();
    assert.equal(await on('tensorrt'), nvidia, 'TensorRT is switched on only with an NVIDIA GPU');
    if (!nvidia) {
      assert.equal(await tensorrt.getByText('Recommended', { exact: true }).count(), 0);
      await tensorrt.getByText('Not for this machine', { exact: true }).waitFor();
      await tensorrt.getByText('Needs an NVIDIA GPU, which this machine does not have.').waitFor();
    }
    for (const id of ['core-runtime', 'pytorch', 'onnx-runtime', 'ncnn']) assert.equal(await on(id), true, id);

    // Each package shows its download size; the footer the selection's total.
    const pending = packages.filter((p) => !p.installed && !p.disabled);
    for (const p of pending)
      assert.equal(await page.getByTestId(`setup-package-${p.id}`).getByTestId('setup-package-size').textContent(), sizeText(bytesOf(p)), p.id);
    const chosen = pending.filter((p) => p.required || (p.recommended && (nvidia || p.id !== 'tensorrt')));
    const footer = page.getByTestId('setup-selection-count');
    const total = (list) => `${list.length} packages selected, about ${sizeText(list.reduce((sum, p) => sum + bytesOf(p), 0))} to download`;
    assert.equal(await footer.textContent(), total(chosen));
    // The README's figures are the screen's: the required packages, the model pack and the first
    // selection without an NVIDIA GPU.
    const readme = readFileSync(new URL('../../README.md', import.meta.url), 'utf8').replace(/\s+/g, ' ');
    const shownSize = (id) => page.getByTestId(`setup-package-${id}`).getByTestId('setup-package-size').textContent();
    assert.equal(/ and the ([\d.]+ GB) model pack/.exec(readme)?.[1], await shownSize('ai-models'));
    if (!nvidia) {
      assert.equal(/the required packages \([^)]*\) are about (\d+ [MG]B)/.exec(readme)?.[1],
        sizeText(pending.filter((p) => p.required).reduce((sum, p) => sum + bytesOf(p), 0)));
      assert.equal(/about ([\d.]+ GB) in all/.exec(readme)?.[1], sizeText(chosen.reduce((sum, p) => sum + bytesOf(p), 0)));
    }
    await page.getByTestId('setup-package-ncnn').getByRole('switch').click({ force: true });
    assert.equal(await footer.textContent(), total(chosen.filter((p) => p.id !== 'ncnn')));

    // This is a Linux build: the screen says what its runtime cannot run as downloaded.
    assert.match(
      await page.getByTestId('setup-linux-note').textContent(),
      /^On Linux the runtime's programs are the maker's Windows builds: jobs that need its Python and VapourSynth will not run with it as downloaded\./,
    );
  } finally {
    await perFile.closeContexts();
    await backend.stop();
  }
});

test('the Linux note shows whole on the set-up screen in common window sizes', async () => {
  const backend = await startBackend();
  try {
    for (const viewport of [{ width: 1440, height: 900 }, { width: 1280, height: 720 }]) {
      const context = await perFile.browser.newContext({ viewport });
      const { page } = await openApp(perFile.browser, backend, '/App.html', { freshRuntime: true, context });
      const note = page.getByTestId('setup-linux-note');
      await note.waitFor();
      await page.getByTestId('setup-package-ncnn').waitFor();
      // What the user sees: the note's box holds all its text (nothing clipped inside it), and each
      // line of the text, once scrolled to, is what lies at its place on the screen.
      const seen = await note.evaluate((element) => {
        element.scrollIntoView({ block: 'center' });
        const box = element.getBoundingClientRect();
        const range = document.createRange();
        range.selectNodeContents(element);
        const lines = [...range.getClientRects()].filter((r) => r.width > 0 && r.height > 0);
        const hidden = lines.filter((r) => {
          const at = document.elementFromPoint(r.left + Math.min(r.width / 2, 20), r.top + r.height / 2);
          return r.top < box.top - 0.5 || r.bottom > box.bottom + 0.5 || !at || !element.contains(at);
        });
        return { height: Math.round(box.height), scrollHeight: element.scrollHeight, clientHeight: element.clientHeight,
          lines: new Set(lines.map((r) => Math.round(r.top))).size, hidden: hidden.map((r) => Math.round(r.top)) };
      });
      const where = `${viewport.width}x${viewport.height}: ${JSON.stringify(seen)}`;
      assert.ok(seen.scrollHeight <= seen.clientHeight + 1, where);
      assert.ok(seen.lines >= 2, where);
      assert.deepEqual(seen.hidden, [], where);
      await context.close();
    }
  } finally {
    await perFile.closeContexts();
    await backend.stop();
  }
});

test('a fresh profile is held at the set-up screen, installs the runtime with moving progress and enters the main window', async () => {
  const s = await setUp();
  try {
    const { page } = await openApp(perFile.browser, s.backend, '/App.html', {
      freshRuntime: true,
      beforeLoad: (p) => p.addInitScript({ content: FOLLOW_PERCENT }),
    });
    await page.getByText('Select resources to install').waitFor();
    assert.equal(await page.getByTestId('main-frame').count(), 0);
    const packages = await page.evaluate(() => window.__TAVRO_SHELL_INTERNALS__.invoke('list_packages'));
    s.serveCatalog(packages);
    // Every required package and the recommended ones this machine can use are selected at first.
    const pending = packages.filter((p) => !p.installed && !p.disabled && (p.required || p.recommended));
    const nvidia = await hasNvidia(page);
    const preselected = pending.filter((p) => nvidia || p.id !== 'tensorrt');
    await page.getByText(new RegExp(`^${preselected.length} packages selected`)).waitFor();

    // The host breaks off half-way through one download: the install fails with the back end's text.
    const ffmpeg = '/api/external-bundle?mode=asset&tag=runtime-assets-v0.1.0&asset=ffmpeg-windows-x64.tar.gz';
    s.host.putFile('external-bundle/runtime-assets-v0.1.0/ffmpeg-windows-x64.tar.gz', Buffer.alloc(200000, 7));
    await s.host.setRules({ [ffmpeg]: { failAfter: 100000 } });
    await page.getByRole('button', { name: 'Install selected' }).click();
    await page.getByText('Download failed').waitFor({ timeout: INSTALL_LIMIT });
    assert.equal(await page.getByTestId('setup-error').textContent(), 'Failed reading stream chunk: transfer closed with 100000 bytes remaining to read');

    // Retry checks again and offers the selection; with the host whole the install goes through.
    s.serveCatalog(packages);
    await s.host.setRules({});
    await page.getByRole('button', { name: 'Retry' }).click();
    await page.getByText('Select resources to install').waitFor();
    await page.evaluate(() => (window.__setupPercents = []));
    await page.getByRole('button', { name: 'Install selected' }).click();
    await page.getByText('Downloading resources').waitFor();
    await page.getByTestId('main-frame').waitFor({ timeout: 120000 });
    assert.equal(await page.getByTestId('external-bundle-setup').count(), 0);

    const percents = (await page.evaluate(() => window.__setupPercents)).map((t) => Number.parseInt(t, 10));
    assert.ok(percents.length >= 3, `percentages shown: ${percents}`);
    assert.deepEqual(percents, [...percents].sort((a, b) => a - b));
    assert.ok(percents.at(-1) > percents[0], `percentages shown: ${percents}`);

    const status = await page.evaluate(() => window.__TAVRO_SHELL_INTERNALS__.invoke('check_dependency_status'));
    assert.equal(status.status, 'ready');
  } finally {
    await perFile.closeContexts();
    await s.stop();
  }
});

test('the dependency panel installs and removes a package, its status following', async () => {
  const s = await setUp();
  try {
    const { page } = await openApp(perFile.browser, s.backend);
    await page.getByTestId('main-frame').waitFor();
    const packages = await page.evaluate(() => window.__TAVRO_SHELL_INTERNALS__.invoke('list_packages'));
    s.serveCatalog(packages);
    await page.keyboard.press('Control+7');
    const card = page.getByTestId('dependency-package-ncnn');
    await card.waitFor();
    const status = page.getByTestId('dependency-status');
    await status.getByText('Status: ready').waitFor();
    const installedBefore = Number((await status.textContent()).match(/Installed packages: (\d+)/)[1]);

    await card.getByRole('button', { name: 'Install' }).click();
    await card.getByRole('button', { name: 'Uninstall' }).waitFor({ timeout: INSTALL_LIMIT });
    await status.getByText(`Installed packages: ${installedBefore + 1}`).waitFor();
    assert.match(await page.getByTestId('dependency-progress').textContent(), /Dependency installation complete/);
    assert.equal(await card.getAttribute('data-installed'), 'true');

    await card.getByRole('button', { name: 'Uninstall' }).click();
    await card.getByRole('button', { name: 'Install' }).waitFor({ timeout: INSTALL_LIMIT });
    await status.getByText(`Installed packages: ${installedBefore}`).waitFor();
    const listed = await page.evaluate(() => window.__TAVRO_SHELL_INTERNALS__.invoke('list_packages'));
    assert.equal(listed.find((p) => p.id === 'ncnn').installed, false);
    // A required package cannot be removed from the panel.
    assert.equal(await page.getByTestId('dependency-package-core-runtime').getByRole('button', { name: 'Uninstall' }).isDisabled(), true);
  } finally {
    await perFile.closeContexts();
    await s.stop();
  }
});

test('offline, a failed install says in words that the download server could not be reached; the details and the log keep the host without the query', async () => {
  const backend = await startBackend({ TAVRO_ASSET_HOST: 'https://tavro-offline.invalid' });
  try {
    const { page } = await openApp(perFile.browser, backend, '/App.html', { freshRuntime: true });
    await page.getByText('Select resources to install').waitFor();
    await page.getByRole('button', { name: 'Install selected' }).click();
    await page.getByText('Download failed').waitFor({ timeout: INSTALL_LIMIT });
    assert.equal(await page.getByTestId('setup-error').textContent(), 'Could not reach the download server. Check the internet connection, then Retry.');
    assert.equal(await page.getByTestId('setup-error-details').isVisible(), false);
    await page.getByRole('button', { name: 'Details' }).click();
    const details = await page.getByTestId('setup-error-details').textContent();
    assert.match(details, /^Request failed for [\w.-]+\.tar\.gz from https:\/\/tavro-offline\.invalid\/api\/external-bundle: Could not resolve host: tavro-offline\.invalid/);
    assert.doesNotMatch(details, /\?|mode=asset/);
    await page.getByRole('button', { name: 'Retry' }).waitFor();
    const log = readFileSync(join(backend.home, 'data', 'tavro', 'logs', 'tavro.log'), 'utf8');
    assert.match(log, /install_packages failed: Request failed for [\w.-]+\.tar\.gz from https:\/\/tavro-offline\.invalid\/api\/external-bundle: Could not resolve host/);
    assert.doesNotMatch(log, /mode=asset/);
  } finally {
    await perFile.closeContexts();
    await backend.stop();
  }
});

// The engines each screen offers: Add Task's interpolation algorithms, the pipeline builder's
// upscaling engines and the interpolation algorithms of a queue card's Advanced Options.
async function offeredEngines(page) {
  // Read once the list is filled: a dialog's select shows its options a moment after it opens.
  const values = async (select) => {
    await select.locator('option').nth(1).waitFor({ state: 'attached', timeout: 15000 });
    return select.locator('option').evaluateAll((options) => options.map((o) => o.value).sort());
  };
  await page.keyboard.press('Control+1');
  const form = page.getByTestId('page-addtask');
  await form.waitFor({ timeout: 15000 });
  await form.getByText('Frame Interpolation').click();
  const addTask = await values(form.getByLabel('Algorithm'));

  await form.getByLabel('Pipeline Mode').check();
  const step = page.getByTestId('pipeline-step-0');
  if (await step.getByRole('button', { name: 'Expand' }).count()) await step.getByRole('button', { name: 'Expand' }).click();
  await step.getByLabel('Operation Type').selectOption('upscaling');
  const pipeline = await values(step.getByLabel('Engine'));
  await form.getByLabel('Pipeline Mode').uncheck();

  await showQueue(page);
  await page.getByTestId('queue-card-job-e2e-engines').getByRole('button', { name: 'Configure', exact: true }).click();
  const dialog = page.getByRole('dialog', { name: 'Advanced Options' });
  const advanced = await values(dialog.getByLabel('Algorithm'));
  await dialog.getByRole('button', { name: 'Cancel' }).click();
  await dialog.waitFor({ state: 'hidden' });
  return { addTask, pipeline, advanced };
}

// Per screen, an engine that runs only with its upstream repository (and PyTorch) installed.
const NEEDS_PACKAGES = { addTask: 'ifrnet', pipeline: 'basicvsrpp', advanced: 'ifrnet' };
const REPOSITORIES = ['upstream-repo-IFRNet', 'upstream-repo-BasicVSR_PlusPlus'];

function expectOffered(offered, shown) {
  for (const [screen, list] of Object.entries(offered)) {
    assert.ok(list.length > 1, `${screen}: ${list.join(', ')}`);
    assert.equal(list.includes(NEEDS_PACKAGES[screen]), shown, `${screen}: ${list.join(', ')}`);
  }
}

test('engines that need a runtime package are offered once it is installed, and no longer once it is removed', async () => {
  const s = await setUp();
  try {
    // The required packages, installed through the bridge before the main window opens.
    const first = await openApp(perFile.browser, s.backend, '/App.html', { freshRuntime: true });
    await first.page.waitForFunction(() => window.__TAVRO_SHELL_INTERNALS__ !== undefined);
    const packages = await first.page.evaluate(() => window.__TAVRO_SHELL_INTERNALS__.invoke('list_packages'));
    s.serveCatalog(packages);
    await first.page.evaluate(() => window.__TAVRO_SHELL_INTERNALS__.invoke('install_packages', { packageIds: [] }));
    await first.context.close();

    // A queued item of the user's clip, for the engines its card offers.
    const clip = join(userFolder(s.backend), 'clip.mp4');
    makeClip(clip, 1);
    const { page } = await openWithQueue(perFile.browser, s.backend, [interpolationItem('job-e2e-engines', clip, userFolder(s.backend))]);
    expectOffered(await offeredEngines(page), false);

    // PyTorch and the repositories, installed from the dependency panel: offered at once.
    await page.keyboard.press('Control+7');
    for (const id of ['pytorch', ...REPOSITORIES]) {
      const card = page.getByTestId(`dependency-package-${id}`);
      await card.getByRole('button', { name: 'Install' }).click();
      await card.getByRole('button', { name: 'Uninstall' }).waitFor({ timeout: INSTALL_LIMIT });
    }
    expectOffered(await offeredEngines(page), true);

    // The repositories removed again: no longer offered.
    await page.keyboard.press('Control+7');
    for (const id of REPOSITORIES) {
      const card = page.getByTestId(`dependency-package-${id}`);
      await card.getByRole('button', { name: 'Uninstall' }).click();
      await card.getByRole('button', { name: 'Install' }).waitFor({ timeout: INSTALL_LIMIT });
    }
    expectOffered(await offeredEngines(page), false);
  } finally {
    await perFile.closeContexts();
    await s.stop();
  }
});
