// The plug-ins panel of the hub page against the real back end: a plug-in folder is installed
// with a requirement that real pip fetches from the loopback package index, its parameters are
// shown and checked, it runs as a custom effect on a small clip through the real pipeline (VSPipe
// is the stand-in, FFmpeg is real), and it is removed again.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { test } from 'node:test';
import { launchBrowser, openApp, pickInDialog, scriptDialogs, startBackend, TAVRO_BIN, userFolder } from './harness.mjs';
import { openWithQueue, showQueue } from './road.mjs';
import { startHttpsHost } from '../support/https_host.mjs';

const FIXTURES = new URL('../support/python_runtime_fixture/', import.meta.url).pathname;
const VSPIPE = join(dirname(TAVRO_BIN), 'tools', 'standins', 'vspipe', 'vspipe-standin');

const MANIFEST = {
  id: 'e2e-glow',
  name: 'E2E Glow',
  version: '1.0.0',
  kind: 'effect',
  description: 'Brightens the picture.',
  entry_script: 'glow.py',
  requirements: ['tavro-fixture-filter==1.0'],
  parameters: [
    { id: 'gain', type: 'float', label: 'Gain', min: 0, max: 4, default: 1 },
    { id: 'mode', type: 'enum', label: 'Mode', options: ['soft', 'hard'] },
  ],
};

test('a plug-in installs from a folder with its requirement, runs on a clip and is removed', async () => {
  const work = mkdtempSync(join(tmpdir(), 'tavro-e2e-plugins-'));
  const host = await startHttpsHost();
  let backend;
  let browser;
  try {
    // The requirement's wheel on the loopback index; the runtime's Python is a copy of the machine's.
    const wheel = spawnSync('/usr/bin/python3', [join(FIXTURES, 'make_wheel.py'), '--name', 'tavro-fixture-filter', '--version', '1.0',
      '--out', join(host.root, 'packages')]);
    assert.equal(wheel.status, 0, String(wheel.stderr));
    const runtimeTar = join(work, 'python.tar');
    const packed = spawnSync('/usr/bin/python3', [join(FIXTURES, 'make_fixture.py'), '--runtime', runtimeTar, '--uv-wheel', join(work, 'uv')]);
    assert.equal(packed.status, 0, String(packed.stderr));

    mkdirSync(join(work, 'src', 'inference', 'inference_impl'), { recursive: true });
    const record = join(work, 'runner-record.json');
    writeFileSync(join(work, 'src', 'inference', 'inference_impl', 'plugin_runner.py'),
      JSON.stringify({ width: 64, height: 36, fps: '25/1', frames: 6, record_to: record }));
    const source = join(work, 'glow-plugin');
    mkdirSync(source);
    writeFileSync(join(source, 'manifest.json'), JSON.stringify(MANIFEST));
    writeFileSync(join(source, 'glow.py'), 'import tavro_fixture_filter\n');

    backend = await startBackend({ TAVRO_CA_BUNDLE: host.caFile, TAVRO_PACKAGE_INDEX_URL: host.url('/simple') }, { cwd: work, ownTemp: true });
    // The user's clip and the folder for its output, in the home's Videos.
    const clip = join(userFolder(backend), 'clip.mp4');
    execFileSync('ffmpeg', ['-y', '-v', 'error', '-f', 'lavfi', '-i', 'testsrc=size=64x36:rate=25', '-frames:v', '6', '-pix_fmt', 'yuv420p', clip]);
    const out = userFolder(backend, join('Videos', 'out'));
    const python = join(backend.home, 'data', 'tavro', 'external', 'windows-x86', 'python');
    mkdirSync(python, { recursive: true });
    execFileSync('tar', ['-xf', runtimeTar, '-C', python]);
    symlinkSync(VSPIPE, join(python, 'VSPipe.exe'));

    browser = await launchBrowser();
    const { page } = await openApp(browser, backend);
    await page.locator('[data-testid="main-frame"]').waitFor({ timeout: 15000 });
    await page.keyboard.press('Control+6');
    const panel = page.getByTestId('installed-plugins');
    await panel.waitFor({ timeout: 15000 });
    await panel.getByText('No plug-ins installed.').waitFor();
    await panel.getByText(join(backend.home, 'data', 'com.tavro.app', '.tavro', 'plugins')).waitFor();

    // Install: the folder comes from the native folder dialog.
    await scriptDialogs(backend, [source]);
    await panel.getByRole('button', { name: 'Browse…' }).click();
    await assert.doesNotReject(() => page.waitForFunction((s) => document.querySelector('input[placeholder="Folder that holds manifest.json"]')?.value === s, source));
    await panel.getByRole('button', { name: 'Install' }).click();
    await page.getByTestId('plugin-notice').filter({ hasText: 'Installed E2E Glow' }).waitFor({ timeout: 120000 });
    const progress = await page.getByTestId('plugin-progress').innerText();
    assert.match(progress, /^\[installing-dependencies\] Installing plugin Python dependencies/);
    assert.match(progress, /\[pip-start\] Starting pip install/);
    assert.match(progress, /\[pip-log\] Successfully installed tavro-fixture-filter-1\.0/);
    assert.match(progress, /\[complete\] Plugin installed successfully$/);
    // pip's lines also reach standard error, each named by its stream, and never standard output.
    const pipLine = '[Plugins][pip][stdout] Successfully installed tavro-fixture-filter-1.0';
    for (let i = 0; i < 100 && !backend.stderr().includes(pipLine); i++) await page.waitForTimeout(50);
    assert.ok(backend.stderr().includes(pipLine), `standard error lacks ${pipLine}:\n${backend.stderr()}`);
    assert.equal(backend.stdout().includes('[Plugins][pip]'), false, 'standard output holds pip\'s lines');
    const imported = spawnSync(join(python, 'bin', 'python3'), ['-c', 'import tavro_fixture_filter; print(tavro_fixture_filter.VERSION)'],
      { env: { ...process.env, PYTHONHOME: python, PYTHONNOUSERSITE: '1' } });
    assert.equal(String(imported.stdout).trim(), '1.0', String(imported.stderr));

    // The card shows the parameters; the back end checks them.
    const card = page.getByTestId('plugin-card-e2e-glow');
    await card.getByText('E2E Glow').waitFor();
    await card.getByText('Gain').waitFor();
    assert.equal(await card.locator('#plugin-e2e-glow-mode').inputValue(), 'soft');
    await card.getByRole('button', { name: 'Check parameters' }).click();
    await page.getByTestId('plugin-check-e2e-glow').filter({ hasText: 'Parameters are valid' }).waitFor();

    // The back end refuses a value outside the declared bounds before anything runs.
    const run = (request) => page.evaluate(async (r) => {
      try {
        return { ok: true, value: await window.__TAVRO_SHELL_INTERNALS__.invoke('run_effect', { request: r }) };
      } catch (e) {
        return { ok: false, error: String(e?.message ?? e) };
      }
    }, request);
    await pickInDialog(backend, page, clip);
    await pickInDialog(backend, page, out, 'select_output_directory');
    const request = {
      input_file: clip, output_dir: out, effect_type: 'custom', engine: 'custom', custom_plugin_id: 'e2e-glow',
      effect_params: { gain: 2.5, mode: 'hard' }, ffmpeg_params: '-c:v libx264 -preset ultrafast -crf 35', extension: '.mp4',
    };
    assert.deepEqual(await run({ ...request, effect_params: { gain: 9 } }), { ok: false, error: "Parameter 'gain' must be <= 4" });

    // A queue item of the plug-in's effect runs through the real pipeline, as the user starts it.
    const item = {
      id: 'job-e2e-plugin', type: 'custom', status: 'pending', progress: 0, createdAt: '2026-01-01T00:00:00.000Z',
      inputVideo: clip, outputPath: out, outputFileName: 'glowed.mp4', engine: 'custom',
      customPluginId: 'e2e-glow', customPluginKind: 'effect', customPluginParams: { gain: 2.5, mode: 'hard' },
      dimensions: '64x36', duration: 0.24, fps: 25, encoderSettings: { codec: 'x264', container: 'mp4', preset: 'ultrafast', crf: 35 },
    };
    const queued = await openWithQueue(browser, backend, [item]);
    await showQueue(queued.page);
    await queued.page.getByRole('button', { name: 'Start Processing' }).click();
    const status = await queued.page.waitForFunction(() => {
      const stored = JSON.parse(localStorage.getItem('tavro-queue-state-v1') ?? '{}').items?.[0];
      return stored && stored.status !== 'pending' && stored.status !== 'processing' ? stored.status : false;
    }, undefined, { timeout: 60000 });
    assert.equal(await status.jsonValue(), 'completed');
    await queued.context.close();
    const output = join(out, 'glowed.mp4');
    const probe = JSON.parse(execFileSync('ffprobe', ['-v', 'error', '-count_frames', '-select_streams', 'v:0',
      '-show_entries', 'stream=codec_name,width,height,nb_read_frames', '-of', 'json', output], { encoding: 'utf8' }));
    assert.deepEqual(probe.streams[0], { codec_name: 'h264', width: 64, height: 36, nb_read_frames: '6' });
    const params = JSON.parse(execFileSync('cat', [record], { encoding: 'utf8' })).params;
    assert.deepEqual(params.plugin_params, { gain: 2.5, mode: 'hard' });
    assert.ok(params.plugin_script.endsWith('/.tavro/plugins/e2e-glow/glow.py'), params.plugin_script);

    // Removal takes the folder and the card away.
    await card.getByRole('button', { name: 'Remove E2E Glow' }).click();
    await panel.getByText('No plug-ins installed.').waitFor();
    assert.equal(existsSync(join(backend.home, 'data', 'com.tavro.app', '.tavro', 'plugins', 'e2e-glow')), false);
  } finally {
    await browser?.close();
    await backend?.stop();
    await host.stop();
    rmSync(work, { recursive: true, force: true });
  }
});
