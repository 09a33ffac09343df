// The page's file writes on a full disk, against the real back end: the application data folder is
// a real 4 MiB tmpfs, filled to the last byte. Each write answers the system's cause, the earlier
// file is whole, and no temporary file is left in the folder. Needs mount (CI runs as root);
// skipped with the reason where mount is refused.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { closeSync, mkdirSync, mkdtempSync, openSync, readdirSync, readFileSync, rmSync, unlinkSync, writeFileSync, writeSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { launchBrowser, openApp, startBackend } from './harness.mjs';
import { runSync } from '../support/run_child_sync.mjs';

const dataHome = mkdtempSync(join(tmpdir(), 'tavro-e2e-full-'));
const appData = join(dataHome, 'com.tavro.app');
let mounted = false;
let refused = null;
let backend;
let browser;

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
  mkdirSync(appData, { recursive: true });
  try {
    runSync('mount', ['-t', 'tmpfs', '-o', 'size=4m', 'tmpfs', appData], { stdio: ['ignore', 'pipe', 'pipe'], limitMs: 30000 });
    mounted = true;
  } catch (error) {
    refused = `mount of a tmpfs refused (${String(error.stderr ?? error.message).trim()}): run as root to test full disks`;
    return;
  }
  backend = await startBackend({ XDG_DATA_HOME: dataHome });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await backend?.stop();
  if (mounted) runSync('umount', [appData], { limitMs: 30000 });
  rmSync(dataHome, { recursive: true, force: true });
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
