// The settings page, the update check and the showcase in headless Chromium against the real back
// end: every setting changes and is read back after a reload and a restart of the back end; the
// About section shows the machine and the manual update; an update offered by the loopback HTTPS
// host is installed and the application restarts into it when its signature verifies, and refused
// with the installed files untouched when it does not; the welcome page's showcase draws.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { followCommands, launchBrowser, openApp, startBackend, TAVRO_BIN } from './harness.mjs';
import { makeMinisignKey } from './minisign.mjs';
import { steadyPortRun } from './ports.mjs';
import { startHttpsHost } from '../support/https_host.mjs';

let browser;
before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

async function openSettings(page, section) {
  await page.getByTestId('main-frame').waitFor({ timeout: 15000 });
  await page.keyboard.press('Control+,');
  await page.getByTestId('page-settings').waitFor({ timeout: 10000 });
  if (section) await page.getByRole('list', { name: 'Settings sections' }).getByText(section, { exact: true }).click();
}

const check = (page, name) => page.getByRole('checkbox', { name, exact: true }).click();
const segment = (page, group, label) => page.getByRole('radiogroup', { name: group }).getByText(label, { exact: true }).click();
async function type(page, label, text) {
  const field = page.getByLabel(label, { exact: true });
  await field.fill(text);
  await field.press('Enter');
}
const storedSettings = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('tavro-settings') ?? '{}'));

// Each section's changes, made through the page's own controls.
const CHANGES = [
  ['General', async (page) => {
    await segment(page, 'Preview quality', 'Quality');
    await segment(page, 'HDR live preview (queue)', 'Tonemap HDR');
    await check(page, 'Discord Rich Presence');
    await check(page, 'Show unsupported engines');
    await check(page, 'Send performance data to Tavro');
    await page.getByRole('radiogroup', { name: 'Colour scheme' }).getByText('Light', { exact: true }).click();
    await check(page, 'Enable Preview');
  }],
  ['Performance', async (page) => {
    await segment(page, 'CPU Priority', 'High');
    await segment(page, 'VRAM Limit', '50%');
    await type(page, 'RAM Limit', '2048');
    await check(page, 'Warm Studio preview runner');
    await check(page, 'Use FP16 precision');
    await type(page, 'Concurrent Streams', '0');
    await type(page, 'Concurrent Streams', '4');
    await segment(page, 'Resolution Cap', '4K');
  }],
  ['Interpolation', async (page) => {
    await check(page, 'Enable TTA / Ensemble');
    await check(page, 'Enable UHD mode');
    await check(page, 'Scene Detection');
    await check(page, 'Loop Interpolation');
    await check(page, 'Enable Transparency');
    await page.getByRole('textbox', { name: 'Mode' }).click();
    await page.getByRole('option', { name: 'Fast (PlaneStats)' }).click();
    await type(page, 'De-Duplication Threshold', '0.005');
    await type(page, 'Scene Change Sensitivity', '0.2');
    await check(page, 'Override default value');
    await type(page, 'Max Output FPS', '30');
    await type(page, 'Minimum Duration (seconds)', '12.5');
  }],
  ['Inference', async (page) => {
    await check(page, 'Enable Tiling');
    await type(page, 'Tile Resolution', '640x360');
    await check(page, 'Override engine resolution');
    await type(page, 'Shape Resolution', '720x1280');
    await segment(page, 'Optimization Level', 'Maximum');
    await type(page, 'Workspace Size', '128');
    await type(page, 'Workspace Size', '8192');
    await check(page, 'INT4 Quantization');
    await check(page, 'cuDNN');
    await check(page, 'cuBLAS');
    await check(page, 'cuBLAS LT');
    await check(page, 'Custom trtexec arguments');
  }],
];

const EXPECTED = {
  preview: false,
  previewQuality: 'quality',
  previewHdrMode: 'tonemap',
  theme: 'light',
  discordRpc: false,
  showUnsupportedEngines: true,
  sendPerformanceLogs: true,
  cpuPriority: 'high',
  vramLimit: 50,
  ramLimit: 2048,
  enableWarmPreviewRunner: false,
  fp16: false,
  numStreams: 4,
  maxResolution: 2160,
  rifeTta: true,
  rifeUhd: true,
  sc: false,
  loopInterpolation: true,
  enableTransparency: true,
  dedupMode: 'fast',
  dedupThreshold: 0.005,
  sensitivity: 0.2,
  sensitivityOverride: true,
  maxOutputFps: 30,
  minDuration: 12.5,
  tiling: true,
  tileRes: '640x360',
  shapesOverride: true,
  shapeRes: '720x1280',
  trtOptimizationLevel: 5,
  trtWorkspaceSize: 8192,
  trtInt4: false,
  trtCudnn: false,
  trtCublas: false,
  trtCublasLt: false,
  trtCustomArgsEnabled: true,
  trtCustomArgs: '--avgTiming=10 --builderOptimizationLevel=5 --memPoolSize=workspace:8192M --skipInference',
};

function assertStored(stored) {
  for (const [key, value] of Object.entries(EXPECTED)) assert.deepEqual(stored[key], value, key);
}

describe('settings page', () => {
  test('every setting changes through its control and reads back after a reload and a restart of the back end', async () => {
    const port = await steadyPortRun();
    let backend = await startBackend({ TAVRO_SHELL_PORT: String(port) });
    const context = await browser.newContext();
    try {
      const { page, messages } = await openApp(browser, backend, '/App.html', { context });
      await openSettings(page);
      for (const [section, change] of CHANGES) {
        await page.getByRole('list', { name: 'Settings sections' }).getByText(section, { exact: true }).click();
        await change(page);
      }
      assertStored(await storedSettings(page));
      assert.equal((await page.locator('html').getAttribute('data-mantine-color-scheme')), 'light');

      // A new back end on the same address: the page's storage is read back.
      await page.close();
      await backend.stop();
      backend = await startBackend({ TAVRO_SHELL_PORT: String(port) });
      await context.clearCookies();
      const again = await openApp(browser, backend, '/App.html', { context });
      await openSettings(again.page, 'Performance');
      assert.equal(await again.page.getByLabel('Concurrent Streams', { exact: true }).inputValue(), '4');
      await again.page.getByRole('list', { name: 'Settings sections' }).getByText('Inference', { exact: true }).click();
      assert.equal(await again.page.getByLabel('Tile Resolution', { exact: true }).inputValue(), '640x360');
      assert.equal(await again.page.getByRole('checkbox', { name: 'INT4 Quantization', exact: true }).isChecked(), false);
      assertStored(await storedSettings(again.page));
      assert.deepEqual(messages.filter((m) => /Refused to|Uncaught/.test(m)), []);
    } finally {
      await context.close();
      await backend.stop();
    }
  });

  // Each numeric field: a text its rule refuses (the field shows the stored value again and says
  // why), and the threshold, which saves the nearest value it takes and says so.
  const REFUSED = [
    ['Performance', 'RAM Limit', '-5', 'ramLimit', 0, '"-5" was not saved: enter a whole number, 0 or more (0 = unlimited). The field keeps 0.'],
    ['Performance', 'Concurrent Streams', '0', 'numStreams', 2, '"0" was not saved: enter a whole number, 1 or more. The field keeps 2.'],
    ['Interpolation', 'Scene Change Sensitivity', '', 'sensitivity', 0.1, 'An empty field was not saved: enter a number. The field keeps 0.1.'],
    ['Interpolation', 'Max Output FPS', '-1', 'maxOutputFps', 0, '"-1" was not saved: enter a whole number, 0 or more (0 = no cap). The field keeps 0.'],
    ['Interpolation', 'Minimum Duration (seconds)', '-2.5', 'minDuration', 0, '"-2.5" was not saved: enter a number of seconds, 0 or more (0 = disabled). The field keeps 0.'],
    ['Inference', 'Workspace Size', '128', 'trtWorkspaceSize', 4096, '"128" was not saved: enter a whole number of megabytes, 256 or more. The field keeps 4096.'],
  ];

  test('a refused field entry gives way to the stored value with the rule; a clamped threshold says what was saved', async () => {
    const backend = await startBackend();
    try {
      const { page, context } = await openApp(browser, backend);
      await openSettings(page);
      for (const [section, label, typed, key, stored, said] of REFUSED) {
        await page.getByRole('list', { name: 'Settings sections' }).getByText(section, { exact: true }).click();
        const field = page.getByLabel(label, { exact: true });
        await field.fill(typed);
        await field.press('Tab');
        assert.equal(await field.inputValue(), String(stored), label);
        assert.equal((await storedSettings(page))[key] ?? stored, stored, label);
        await page.getByText(said, { exact: true }).waitFor({ timeout: 5000 });
        // The next entry that passes clears the line.
        await field.fill(String(stored + 1));
        await field.press('Enter');
        await page.getByText(said, { exact: true }).waitFor({ state: 'detached' });
        assert.equal((await storedSettings(page))[key], stored + 1, label);
      }

      await page.getByRole('list', { name: 'Settings sections' }).getByText('Interpolation', { exact: true }).click();
      await page.getByRole('textbox', { name: 'Mode' }).click();
      await page.getByRole('option', { name: 'Fast (PlaneStats)' }).click();
      const threshold = page.getByLabel('De-Duplication Threshold', { exact: true });
      await threshold.fill('5');
      await threshold.press('Tab');
      assert.equal(await threshold.inputValue(), '1');
      assert.equal((await storedSettings(page)).dedupThreshold, 1);
      await page.getByText('"5" was saved as 1: the field takes a number from 0.0001 to 1.0.', { exact: true }).waitFor({ timeout: 5000 });
      await context.close();
    } finally {
      await backend.stop();
    }
  });

  test('About shows the machine facts and the version; the search narrows the section list; the user card and the runtime packages show', async () => {
    const backend = await startBackend();
    try {
      const { page, context, messages } = await openApp(browser, backend);
      await openSettings(page, 'About');
      await page.getByText('About tavro').waitFor();
      await page.getByTestId('version-card').getByText('v0.7.97').waitFor({ timeout: 10000 });
      const panel = page.getByTestId('system-info-panel');
      for (const row of ['Operating System', 'CPU', 'GPU', 'Memory']) await panel.getByText(row, { exact: true }).waitFor();
      await page.waitForFunction(() => !document.querySelector('[data-testid="system-info-panel"]')?.textContent?.includes('Loading...'), null, { timeout: 10000 });
      // A machine whose GPU memory cannot be read (no GPU here, or none the back end reads) is an
      // ordinary state: the page says so and logs no error.
      const gpuMemory = await page.evaluate(() => window.__TAVRO_SHELL_INTERNALS__.invoke('get_gpu_memory_info').then(() => 'known', () => 'unknown'));
      if (gpuMemory === 'unknown') {
        assert.equal(await panel.getByText('GPU Memory', { exact: true }).count(), 0);
        assert.deepEqual(messages.filter((m) => m.startsWith('error: ')), []);
      }
      await page.getByPlaceholder('Search settings...').fill('per');
      assert.deepEqual(await page.getByRole('list', { name: 'Settings sections' }).getByRole('listitem').allTextContents(), ['Performance']);
      await page.getByText('About tavro').waitFor();

      // The signed-in user's card, and the runtime packages as the back end lists them.
      const card = page.getByTestId('settings-user-card');
      await card.getByText('E2E User', { exact: true }).waitFor();
      await card.getByText('e2e@example.com', { exact: true }).waitFor();
      assert.equal(await card.getByTestId('settings-user-photo').getAttribute('data-has-photo'), 'false');
      await page.getByPlaceholder('Search settings...').fill('');
      await page.getByRole('list', { name: 'Settings sections' }).getByText('Dependencies', { exact: true }).click();
      const deps = page.getByTestId('settings-section-dependencies').getByTestId('dependency-panel');
      await deps.getByRole('heading', { name: 'Dependencies', level: 3 }).waitFor();
      const listed = await page.evaluate(() => window.__TAVRO_SHELL_INTERNALS__.invoke('list_packages'));
      assert.ok(listed.length > 0);
      for (const p of listed) await deps.getByTestId(`dependency-package-${p.id}`).waitFor({ timeout: 10000 });
      await deps.getByTestId('dependency-status').waitFor();
      await context.close();
    } finally {
      await backend.stop();
    }
  });
});

// A copy of the application in a folder of its own, which an installed update replaces.
function installedCopy() {
  const dir = mkdtempSync(join(tmpdir(), 'tavro-e2e-installed-'));
  copyFileSync(TAVRO_BIN, join(dir, 'tavro'));
  chmodSync(join(dir, 'tavro'), 0o755);
  const lib = join(dirname(TAVRO_BIN), 'libtavro_window.so');
  if (existsSync(lib)) copyFileSync(lib, join(dir, 'libtavro_window.so'));
  return dir;
}

// An update package whose "tavro" only announces that it was started, with its arguments.
function updatePackage(dir) {
  const stage = join(dir, 'stage');
  mkdirSync(stage);
  writeFileSync(join(stage, 'tavro'), '#!/bin/sh\necho "TAVRO_UPDATED_VERSION_STARTED $*"\n');
  chmodSync(join(stage, 'tavro'), 0o755);
  const archive = join(dir, 'tavro-update.tar.gz');
  execFileSync('tar', ['-czf', archive, '-C', stage, 'tavro']);
  return readFileSync(archive);
}

async function offerUpdate(host, key, signatureOver) {
  const work = mkdtempSync(join(tmpdir(), 'tavro-e2e-package-'));
  const bytes = updatePackage(work);
  writeFileSync(join(host.root, 'tavro-update.tar.gz'), bytes);
  mkdirSync(join(host.root, 'api'), { recursive: true });
  writeFileSync(
    join(host.root, 'api', 'updater'),
    JSON.stringify({
      version: '0.8.0',
      notes: 'Faster previews',
      pub_date: '2026-12-01T00:00:00Z',
      platforms: { 'linux-x86_64': { url: `${host.url('/tavro-update.tar.gz')}`, signature: key.sign(signatureOver(bytes), 'tavro 0.8.0 tavro-update.tar.gz') } },
    }),
  );
  rmSync(work, { recursive: true, force: true });
}

describe('update notice', () => {
  let host;
  before(async () => {
    host = await startHttpsHost();
  });
  after(async () => {
    await host?.stop();
  });

  async function runOffer(signatureOver) {
    const key = makeMinisignKey();
    await offerUpdate(host, key, signatureOver);
    key.remove();
    const dir = installedCopy();
    const backend = await startBackend(
      { TAVRO_UPDATER_ENDPOINT: host.url('/api/updater'), TAVRO_UPDATER_PUBKEY: key.publicKey, TAVRO_CA_BUNDLE: host.caFile },
      { bin: join(dir, 'tavro') },
    );
    const context = await browser.newContext();
    await context.clock.install();
    const { page } = await openApp(browser, backend, '/App.html', { context });
    await page.getByTestId('main-frame').waitFor({ timeout: 15000 });
    assert.equal(await page.getByTestId('update-notification').count(), 0);
    await page.clock.runFor(30_000);
    const notice = page.getByTestId('update-notification');
    await notice.getByText('Version 0.8.0 is ready to install').waitFor({ timeout: 10000 });
    return { dir, backend, context, page, notice };
  }

  test('a verified update is installed and the application restarts into it after its exit path', async () => {
    const { dir, backend, context, notice } = await runOffer((bytes) => bytes);
    try {
      await notice.getByRole('button', { name: 'Install Now' }).click();
      const exit = await backend.exited;
      assert.match(backend.output(), /TAVRO_UPDATED_VERSION_STARTED/);
      assert.equal(exit.code, 0);
      assert.match(readFileSync(join(dir, 'tavro'), 'utf8'), /TAVRO_UPDATED_VERSION_STARTED/);
      assert.deepEqual(readdirSync(dir).filter((name) => name.startsWith('.tavro-update')), []);
    } finally {
      await context.close();
      await backend.stop();
      rmSync(dir, { recursive: true, force: true });
    }
  });

  test('an update whose signature does not verify installs nothing and stays offered', async () => {
    const { dir, backend, context, page, notice } = await runOffer(() => Buffer.from('other bytes'));
    try {
      const before = readFileSync(join(dir, 'tavro'));
      const failure = page.waitForEvent('console', { predicate: (m) => m.text().includes('[Updater] Error installing update:'), timeout: 15000 });
      await notice.getByRole('button', { name: 'Install Now' }).click();
      assert.match((await failure).text(), /signature does not match/);
      await notice.getByRole('button', { name: 'Install Now' }).waitFor();
      assert.equal(await notice.getByRole('button', { name: 'Install Now' }).isEnabled(), true);
      assert.equal(Buffer.compare(readFileSync(join(dir, 'tavro')), before), 0);
      assert.deepEqual(readdirSync(dir).filter((name) => name.startsWith('.tavro-update')), []);
      assert.equal(backend.child.exitCode, null);
    } finally {
      await context.close();
      await backend.stop();
      rmSync(dir, { recursive: true, force: true });
    }
  });
});

describe('updates not set up', () => {
  test('a build without an update key says so in About and never asks the update service', async () => {
    const backend = await startBackend({ TAVRO_UPDATER_PUBKEY: '' });
    const context = await browser.newContext();
    try {
      await context.clock.install();
      let sent = [];
      const { page } = await openApp(browser, backend, '/App.html', { context, beforeLoad: (p) => (sent = followCommands(p)) });
      await page.getByTestId('main-frame').waitFor({ timeout: 15000 });
      await page.clock.runFor(30_000 + 3_600_000);
      await openSettings(page, 'About');
      await page.getByTestId('version-card').getByText('Updates are not set up for this build').waitFor({ timeout: 10000 });
      assert.equal(await page.getByRole('button', { name: 'Check for Updates' }).count(), 0);
      assert.deepEqual(sent.filter((m) => m.cmd === 'plugin:updater|check'), []);
      assert.ok(sent.some((m) => m.cmd === 'plugin:updater|configured'));
    } finally {
      await context.close();
      await backend.stop();
    }
  });
});

describe('showcase', () => {
  // The visible showcase canvas: its box, its backing store, and a digest of its pixels.
  const look = () => {
    const canvas = [...document.querySelectorAll('[data-testid="showcase"] canvas')].find((c) => c.getBoundingClientRect().width > 0);
    if (!canvas) return null;
    const box = canvas.getBoundingClientRect();
    const data = canvas.width > 0 && canvas.height > 0 ? canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data : [];
    let lit = 0;
    let digest = 0;
    for (let i = 0; i < data.length; i += 4) {
      if (data[i + 3] > 0) lit += 1;
      digest = (digest * 31 + data[i] + 7 * data[i + 1] + 13 * data[i + 2] + 17 * data[i + 3]) % 2147483647;
    }
    return { width: box.width, height: box.height, backing: canvas.width * canvas.height, lit, digest };
  };

  const screens = [
    ['welcome', { enterMain: false }, (page) => page.getByTestId('showcase').first().waitFor({ timeout: 15000 })],
    ['sign-in', { signedIn: false }, (page) => page.getByText('Sign in with GitHub').waitFor({ timeout: 15000 })],
    ['first-run set-up', { freshRuntime: true }, (page) => page.getByText('Select resources to install').waitFor({ timeout: 15000 })],
  ];
  for (const [screen, options, reached] of screens) {
    test(`the ${screen} screen draws the moving dot-matrix showcase over its right half`, async () => {
      const backend = await startBackend();
      try {
        const context = await browser.newContext({ viewport: { width: 1280, height: 720 } });
        const { page, messages } = await openApp(browser, backend, '/App.html', { ...options, context });
        await reached(page);
        await page.waitForFunction(`(${look})()?.lit > 1000`, null, { timeout: 10000 });
        const first = await page.evaluate(look);
        assert.ok(first.width >= 400 && first.height >= 600 && first.backing > 0, JSON.stringify(first));
        // The next picture that differs, as soon as it is drawn.
        await page.waitForFunction(`(${look})()?.digest !== ${first.digest}`, null, { timeout: 700 }).catch(() => {});
        const later = await page.evaluate(look);
        assert.notEqual(later.digest, first.digest, 'the picture moves');
        assert.deepEqual(messages.filter((m) => /Refused to|Uncaught/.test(m)), []);
        await context.close();
      } finally {
        await backend.stop();
      }
    });
  }
});
