// Writes on a full disk, against the real back end: the application data folder is a real 4 MiB
// tmpfs, filled to the last byte, and the runtime folder a 1 MiB tmpfs of its own. Each write answers
// the system's cause, and where it wrote when the disk was full; the earlier file is whole, and no
// temporary file is left in the folder. Needs mount (CI runs as root); skipped with the reason where
// mount is refused.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { closeSync, existsSync, mkdirSync, mkdtempSync, openSync, readdirSync, readFileSync, rmSync, unlinkSync, writeFileSync, writeSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, relative } from 'node:path';
import { createHash, randomBytes } from 'node:crypto';
import { launchBrowser, openApp, pickInDialog, scriptDialogs, startBackend, userFolder } from './harness.mjs';
import { installStandinRuntime, interpolationItem, makeClip, openWithQueue, showQueue, storedItems, waitForQueueIdle } from './road.mjs';
import { runSync } from '../support/run_child_sync.mjs';
import { tarGz } from './archives.mjs';
import { startHttpsHost } from '../support/https_host.mjs';

const dataHome = mkdtempSync(join(tmpdir(), 'tavro-e2e-full-'));
const appData = join(dataHome, 'com.tavro.app');
// The runtime folder, on a disk of its own.
const runtimeDisk = join(dataHome, 'tavro', 'external');
// The back end's working folder, with the stand-in engine's script.
const work = mkdtempSync(join(tmpdir(), 'tavro-e2e-full-work-'));
let mounted = [];
let refused = null;
let backend;
let browser;
let host;

// `text` as a regular expression that matches it alone.
const literal = (text) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

// Writes into `file` until the file system takes no more bytes.
function fillDisk(file) {
  const fd = openSync(file, 'w');
  try {
    for (const size of [1 << 16, 1]) {
      const block = Buffer.alloc(size, 0x78);
      for (;;) {
        try {
          if (writeSync(fd, block) < size) break;
        } catch (error) {
          if (error.code === 'ENOSPC') break;
          throw error;
        }
      }
    }
  } finally {
    closeSync(fd);
  }
}

before(async () => {
  try {
    for (const [folder, size] of [[appData, '4m'], [runtimeDisk, '1m']]) {
      mkdirSync(folder, { recursive: true });
      runSync('mount', ['-t', 'tmpfs', '-o', `size=${size}`, 'tmpfs', folder], { stdio: ['ignore', 'pipe', 'pipe'], limitMs: 30000 });
      mounted.push(folder);
    }
  } catch (error) {
    refused = `mount of a tmpfs refused (${String(error.stderr ?? error.message).trim()}): run as root to test full disks`;
    return;
  }
  host = await startHttpsHost();
  mkdirSync(join(work, 'src', 'inference'), { recursive: true });
  backend = await startBackend({ XDG_DATA_HOME: dataHome, TAVRO_CA_BUNDLE: host.caFile, TAVRO_ASSET_HOST: host.url('') }, { cwd: work });
  const runtime = installStandinRuntime(backend);
  mkdirSync(join(runtime, 'models'), { recursive: true });
  writeFileSync(join(runtime, 'models', 'rife_v4.6.onnx'), 'model');
  browser = await launchBrowser();
});

after(async () => {
  // The disks go even when a stop fails.
  try {
    await browser?.close();
    await backend?.stop();
    await host?.stop();
  } finally {
    for (const folder of mounted.reverse()) runSync('umount', [folder], { limitMs: 30000 });
    rmSync(dataHome, { recursive: true, force: true });
    rmSync(work, { recursive: true, force: true });
  }
});

test('text and JSON writes on a full disk answer the cause and keep the earlier file whole', async (t) => {
  if (refused) return t.skip(refused);
  const { page, context } = await openApp(browser, backend);
  const old = JSON.stringify({ old: true, list: Array.from({ length: 200 }, (_, i) => i) });
  const big = JSON.stringify({ big: 'n'.repeat(1 << 20) });
  const cases = [
    { cmd: 'plugin:fs|write_text_file', file: 'a.json', args: { contents: '{"small":2}' }, cause: 'failed to write file PATH: No space left on device' },
    { cmd: 'plugin:fs|write_text_file', file: 'a.json', args: { contents: big }, cause: 'failed to write file PATH: No space left on device' },
    { cmd: 'write_json_file', file: 'b.json', args: { content: big }, cause: 'Failed to write JSON file: No space left on device (os error 28)' },
  ];
  for (const c of cases) writeFileSync(join(appData, c.file), old);
  fillDisk(join(appData, 'filler'));
  // The files in the folder (the page makes folders of its own there meanwhile).
  const files = () => readdirSync(appData, { withFileTypes: true }).filter((e) => e.isFile()).map((e) => e.name).sort();
  const before = files();

  const answers = await page.evaluate(async (calls) => {
    const out = [];
    for (const [cmd, args] of calls) {
      try {
        await window.__TAVRO_SHELL_INTERNALS__.invoke(cmd, args);
        out.push('ok');
      } catch (error) {
        out.push(String(error));
      }
    }
    return out;
  }, cases.map((c) => [c.cmd, { path: join(appData, c.file), ...c.args }]));

  // Each case's answer and what became of its earlier file, so that one diff shows every case.
  const kept = (file) => {
    const text = readFileSync(join(appData, file), 'utf8');
    return text === old ? 'whole' : `${text.length} bytes: ${text.slice(0, 20)}`;
  };
  assert.deepEqual(
    cases.map((c, i) => ({ cmd: c.cmd, answer: answers[i], earlier: kept(c.file) })),
    cases.map((c) => ({ cmd: c.cmd, answer: c.cause.replace('PATH', join(appData, c.file)), earlier: 'whole' })),
  );
  assert.deepEqual(files(), before);

  // With room again the same write goes through.
  unlinkSync(join(appData, 'filler'));
  const written = await page.evaluate(async (path) => {
    await window.__TAVRO_SHELL_INTERNALS__.invoke('plugin:fs|write_text_file', { path, contents: '{"small":2}' });
    return 'ok';
  }, join(appData, 'a.json'));
  assert.equal(written, 'ok');
  assert.equal(readFileSync(join(appData, 'a.json'), 'utf8'), '{"small":2}');
  await context.close();
});

test('a job, a checkpoint copy, a download and an install on a full disk say which folder was full', async (t) => {
  if (refused) return t.skip(refused);
  // The user's clip and output folder in the home, chosen in the dialogs; neither is on the full disk.
  const videos = join(backend.home, 'Videos');
  const out = join(videos, 'out');
  mkdirSync(out, { recursive: true });
  const clip = join(videos, 'clip.mp4');
  makeClip(clip, 1);
  writeFileSync(join(work, 'src', 'inference', 'rife.py'), JSON.stringify({ width: 64, height: 36, fps: '50/1', frames_per_input_second: 50 }));
  host.putFile('bucket/model.bin', Buffer.alloc(256 * 1024, 7));

  const { page, context, messages } = await openWithQueue(browser, backend, [interpolationItem('job-e2e-full', clip, out, { duration: 1 })]);
  await scriptDialogs(backend, [clip, out]);
  const invoke = (cmd, args) => page.evaluate(([c, a]) => window.__TAVRO_SHELL_INTERNALS__.invoke(c, a).then((value) => ({ ok: true, value }), (error) => ({ ok: false, error: String(error) })), [cmd, args]);
  assert.equal((await invoke('plugin:dialog|open', { options: {} })).value, clip);
  assert.equal((await invoke('plugin:dialog|open', { options: { directory: true } })).value, out);

  fillDisk(join(appData, 'filler'));
  try {
    const full = 'No space left on device';
    const place = (folder) => new RegExp(`${full}( \\(os error 28\\))? in ${literal(folder)}`);
    const checkpoint = await invoke('copy_file_to_checkpoint', { sourcePath: clip, itemId: 'job-e2e-full' });
    assert.equal(checkpoint.ok, false);
    assert.match(checkpoint.error, place(join(appData, '.tavro', 'temp')));
    const download = await invoke('r2_stream_get_presigned', { params: { download_url: host.url('/bucket/model.bin'), dest_path: join(appData, 'downloads', 'model.bin') } });
    assert.equal(download.ok, false);
    assert.match(download.error, place(join(appData, 'downloads')));
    const install = await invoke('install_hub_plugin_inline', { listingId: 'big', version: '1', manifest: { id: 'hub-big', name: 'Big' }, files: { 'main.py': 'x'.repeat(256 * 1024) } });
    assert.equal(install.ok, false);
    assert.match(install.error, place(join(appData, '.tavro', 'hub')));

    await showQueue(page);
    await page.getByRole('button', { name: 'Start Processing' }).click();
    assert.deepEqual(await waitForQueueIdle(page), ['failed'], messages.join('\n'));
    const [item] = await storedItems(page);
    assert.match(item.failureReason, place(join(appData, '.tavro', 'cache')));
  } finally {
    unlinkSync(join(appData, 'filler'));
  }
  await context.close();
});

test('a studio export on a full disk names the folder it could not write in, not the codec, and leaves nothing there', async (t) => {
  if (refused) return t.skip(refused);
  const videos = userFolder(backend);
  const clip = join(videos, 'studio.mp4');
  makeClip(clip, 1);
  const out = join(videos, 'studio-out');
  // A folder on a disk of its own, for the export that fills it.
  const fullOut = join(videos, 'studio-full-out');
  mkdirSync(out, { recursive: true });
  mkdirSync(fullOut, { recursive: true });
  runSync('mount', ['-t', 'tmpfs', '-o', 'size=1m', 'tmpfs', fullOut], { stdio: ['ignore', 'pipe', 'pipe'], limitMs: 30000 });
  const { page, context } = await openApp(browser, backend);
  const exportTo = async (folder) => {
    await pickInDialog(backend, page, folder, 'select_output_directory');
    const plan = {
      version: 1,
      projectId: 'proj-full',
      segments: [{
        id: 's1',
        source: { clipPath: clip, originalIndex: 0, startTime: 0, endTime: 0.8 },
        timeline: { start: 0, end: 0.8, trackId: 'v1', trackOrder: 0 },
        resolvedEffects: [],
      }],
    };
    return page.evaluate((request) => window.__TAVRO_SHELL_INTERNALS__.invoke('run_studio_plan', { request }).then(() => 'ok', (error) => String(error?.message ?? error)), { plan, runId: 'full-run', outputDir: folder });
  };
  try {
    await pickInDialog(backend, page, clip);
    // FFmpeg's own words for these blame the codec ("incorrect codec parameters ?") and go on with
    // x264's statistics; the answer keeps the folder and the system's cause alone.
    const cases = [
      {
        name: 'application data full',
        fill: () => fillDisk(join(appData, 'filler')),
        empty: () => unlinkSync(join(appData, 'filler')),
        folder: out,
        answer: new RegExp(`^Failed to extract segment clip: FFmpeg could not write the clip in ${literal(join(appData, '.tavro', 'cache', 'studio'))}/[0-9a-f-]+: No space left on device$`),
      },
      {
        name: 'output folder full',
        fill: () => fillDisk(join(fullOut, 'filler')),
        empty: () => unlinkSync(join(fullOut, 'filler')),
        folder: fullOut,
        answer: new RegExp(`^Failed to concat studio segments: FFmpeg could not write the output in ${literal(fullOut)}: No space left on device$`),
      },
    ];
    for (const c of cases) {
      c.fill();
      try {
        assert.match(await exportTo(c.folder), c.answer, c.name);
      } finally {
        c.empty();
      }
      assert.deepEqual(readdirSync(c.folder), [], c.name);
      assert.deepEqual(filesUnder(join(appData, '.tavro', 'cache', 'studio')), [], c.name);
    }
    // With room again the export goes through.
    assert.equal(await exportTo(fullOut), 'ok');
    assert.deepEqual(readdirSync(fullOut), ['studio_studio.mp4']);
  } finally {
    await context.close();
    runSync('umount', [fullOut], { limitMs: 30000 });
  }
});

// The files under `folder`, relative to it ([] when it does not exist).
function filesUnder(folder) {
  if (!existsSync(folder)) return [];
  return readdirSync(folder, { recursive: true, withFileTypes: true })
    .filter((e) => !e.isDirectory())
    .map((e) => relative(folder, join(e.parentPath ?? e.path, e.name)))
    .sort();
}

test('marketplace and hub downloads, plug-in folder installs and runtime packages on a full disk name the place and leave nothing behind', async (t) => {
  if (refused) return t.skip(refused);
  const { page, context } = await openApp(browser, backend);
  const invoke = (cmd, args) => page.evaluate(([c, a]) => window.__TAVRO_SHELL_INTERNALS__.invoke(c, a).then((value) => ({ ok: true, value }), (error) => ({ ok: false, error: String(error?.message ?? error) })), [cmd, args]);
  const full = 'No space left on device';
  const place = (folder) => new RegExp(`${full}( \\(os error 28\\))? in ${literal(folder)}`);

  // A plug-in folder of the user's, in the home.
  const pluginSource = join(backend.home, 'plugins', 'big-plugin');
  mkdirSync(pluginSource, { recursive: true });
  writeFileSync(join(pluginSource, 'manifest.json'), JSON.stringify({ id: 'big-plugin', name: 'Big plugin' }));
  writeFileSync(join(pluginSource, 'main.py'), 'x'.repeat(256 * 1024));
  // Chosen with the plug-in panel's Browse button, as a user installs one.
  await pickInDialog(backend, page, pluginSource, 'select_output_directory');
  host.putFile('models/big.onnx', randomBytes(256 * 1024));
  const hubPackage = Buffer.from(JSON.stringify({ manifest: { id: 'hub-big', name: 'Hub big' }, files: { 'main.py': 'y'.repeat(256 * 1024) } }));
  host.putFile('hub/big.json', hubPackage);
  // The runtime package's only archive: one that outgrows the runtime disk as it downloads, then
  // one that is small but outgrows it as it unpacks.
  const asset = 'external-bundle/vs-plugins-v0.1.0/vsncnn-windows-x64.tar.gz';
  const runtimePackage = async (files) => {
    host.putFile(asset, tarGz(files));
    const answer = await invoke('install_packages', { packageIds: ['ncnn'] });
    return answer.ok ? 'ok' : answer.error;
  };

  const appTree = () => ({
    models: filesUnder(join(appData, 'marketplace-models')),
    plugins: filesUnder(join(appData, '.tavro', 'plugins')),
    pluginStaging: filesUnder(join(appData, '.tavro', 'plugin-install-staging')),
    hub: filesUnder(join(appData, '.tavro', 'hub')),
  });
  // The runtime's files other than its record and the installs' lock file.
  const runtimeTree = () => filesUnder(runtimeDisk).filter((f) => !['.dep-manifest.json', '.dependency-operation.lock'].includes(f));
  const appBefore = appTree();
  const runtimeBefore = runtimeTree();
  const record = readFileSync(join(runtimeDisk, '.dep-manifest.json'), 'utf8');

  fillDisk(join(appData, 'filler'));
  try {
    const cases = [
      {
        name: 'marketplace download',
        run: () => invoke('download_marketplace_model', { modelId: 'm', variantId: 'v', filename: 'big.onnx', downloadUrl: host.url('/models/big.onnx'), checksumSha256: null }),
        where: join(appData, 'marketplace-models'),
      },
      {
        name: 'hub download',
        run: () => invoke('install_hub_plugin', { listingId: 'big', version: '1', packageUrl: host.url('/hub/big.json'), checksumSha256: createHash('sha256').update(hubPackage).digest('hex') }),
        where: join(appData, '.tavro', 'hub'),
      },
      {
        name: 'plug-in folder install',
        run: () => invoke('install_plugin', { sourcePath: pluginSource }),
        where: join(appData, '.tavro', 'plugin-install-staging'),
      },
    ];
    for (const c of cases) {
      const answer = await c.run();
      assert.equal(answer.ok, false, `${c.name}: ${JSON.stringify(answer)}`);
      assert.match(answer.error, place(c.where), c.name);
    }
    assert.deepEqual(appTree(), appBefore);

    const download = await runtimePackage({ 'libvsncnn.dll': randomBytes(2 << 20) });
    assert.match(download, place(join(runtimeDisk, '_dependency_tmp')));
    assert.deepEqual(runtimeTree(), runtimeBefore);
    // Compressed to a few kilobytes, one and a half MiB once unpacked.
    const unpack = await runtimePackage({ 'noise.bin': randomBytes(4096), 'libvsncnn.dll': Buffer.alloc(3 << 19) });
    assert.match(unpack, place(join(runtimeDisk, '_dependency_tmp')));
    assert.deepEqual(runtimeTree(), runtimeBefore);
    assert.equal(readFileSync(join(runtimeDisk, '.dep-manifest.json'), 'utf8'), record);
  } finally {
    unlinkSync(join(appData, 'filler'));
  }

  // With room again the same installs go through.
  assert.equal((await invoke('install_plugin', { sourcePath: pluginSource })).ok, true);
  assert.deepEqual(await runtimePackage({ 'libvsncnn.dll': 'plugin' }), 'ok');
  await context.close();
});
