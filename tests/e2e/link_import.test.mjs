// Link import from the Add Task page through the real back end: the runtime's Python runs the
// download helper (its stand-in fetches with a plain GET from a loopback server), the fetched file
// becomes the input with its thumbnail and facts, and a failed import leaves them as they were.
import assert from 'node:assert/strict';
import { copyFileSync, mkdirSync, readFileSync, rmSync, writeFileSync, chmodSync } from 'node:fs';
import { createServer } from 'node:http';
import { dirname, join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { launchBrowser, openApp } from './harness.mjs';
import { makeClip, probe, startRoadBackend } from './road.mjs';

const HELPER = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'tools', 'standins', 'download_media', 'utils', 'download_media.py');

let road;
let browser;
let server;
let clipBytes;

before(async () => {
  road = await startRoadBackend();
  // The runtime's Python is Debian's, without the runtime's home (the helper needs only the standard library).
  // python.exe is a link to the shared stand-in: it is replaced, never written through.
  const python = join(road.backend.home, 'data', 'tavro', 'external', 'windows-x86', 'python', 'python.exe');
  rmSync(python);
  writeFileSync(python, '#!/bin/sh\nunset PYTHONHOME\nexec /usr/bin/python3 "$@"\n');
  chmodSync(python, 0o755);
  mkdirSync(join(road.work, 'src', 'inference', 'utils'), { recursive: true });
  copyFileSync(HELPER, join(road.work, 'src', 'inference', 'utils', 'download_media.py'));
  const clip = join(road.work, 'served.mp4');
  makeClip(clip, 1);
  clipBytes = readFileSync(clip);
  server = createServer((req, res) => {
    if (req.url === '/video.mp4') {
      res.writeHead(200, { 'Content-Type': 'video/mp4' });
      res.end(clipBytes);
    } else {
      res.writeHead(404);
      res.end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  server?.close();
  await road?.stop();
});

async function fetchLink(page, url) {
  await page.getByRole('button', { name: 'Import Link' }).hover();
  const field = page.getByLabel('URL');
  await field.fill(url);
  await page.getByRole('button', { name: 'Fetch' }).click();
}

describe('link import', () => {
  test('a fetched link becomes the input; a failed one keeps it', async () => {
    const { page, context, messages } = await openApp(browser, road.backend);
    await page.locator('[data-testid="main-frame"]').waitFor({ timeout: 15000 });
    await page.keyboard.press('Control+1');
    await page.getByTestId('page-addtask').waitFor();

    const { port } = server.address();
    await fetchLink(page, `http://127.0.0.1:${port}/video.mp4`);
    const pathText = page.getByTestId('input-path');
    await pathText.waitFor({ timeout: 30000 });
    const input = await pathText.getAttribute('title');
    assert.match(input, /\/\.tavro\/cache\/ingest\/tavro_ingest_.*\.mp4$/, messages.join('\n'));
    assert.deepEqual(readFileSync(input), clipBytes);
    assert.equal(probe(input).frames, 25);
    const preview = page.getByRole('img', { name: 'Input preview' });
    await preview.waitFor({ timeout: 15000 });
    const panel = page.getByTestId('input-panel');
    // The panel at rest: the input's facts read (its analysis ends a moment after the preview shows).
    await page.waitForFunction(() => {
      const text = document.querySelector('[data-testid="input-panel"]')?.textContent ?? '';
      return text.includes('Resolution') && !text.includes('Analyzing') && !text.includes('Loading');
    }, undefined, { timeout: 15000 });
    const before = { text: await panel.textContent(), thumbnail: await preview.getAttribute('src') };

    await fetchLink(page, `http://127.0.0.1:${port}/missing.mp4`);
    await page.getByTestId('form-error').waitFor({ timeout: 30000 });
    assert.match(await page.getByTestId('form-error').textContent(), /URL download failed: ERROR: HTTP Error 404/);
    assert.equal(await pathText.getAttribute('title'), input);
    assert.equal(await preview.getAttribute('src'), before.thumbnail);
    assert.equal(await panel.textContent(), before.text);
    await context.close();
  });
});
