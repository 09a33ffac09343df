// Opening the queue page with 500 queued items, beside the same page with one item, in headless
// Chromium against the real back end: the time from the shortcut that opens the page until its
// first card is drawn and the frame after it has run, over interleaved rounds. Every item names the
// same real clip and no thumbnail, so each shown card has its thumbnail made by the back end on
// both sides. The commands the page sends while it opens are counted beside it.
// Usage: node bench/queue_bench.mjs build/default/tavro
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { queueItem } from './lib/pageOpening.mjs';
import { interleave, row } from './lib/rounds.mjs';

// The back end starts in a scratch folder: a binary named relative to here must be made absolute.
const givenBin = process.argv[2] ?? process.env.TAVRO_BIN;
if (givenBin) process.env.TAVRO_BIN = resolve(givenBin);
const { BENCH_BROWSER, followCommands, launchBrowser, openApp, startBackend } = await import('../tests/e2e/harness.mjs');

const ITEMS = Number(process.env.TAVRO_BENCH_QUEUE_ITEMS ?? 500);
const ROUNDS = Number(process.env.TAVRO_BENCH_ROUNDS ?? 5);
const SETTLE_MS = 3000;

// The commands the page has sent, and the most of them waiting for their answers at one time.
function followInFlight(page) {
  const sent = followCommands(page);
  const open = new Set();
  const state = { peak: 0 };
  page.on('websocket', (socket) => {
    if (!socket.url().endsWith('/__ipc')) return;
    socket.on('framesent', ({ payload }) => {
      try {
        const message = JSON.parse(String(payload));
        if (message?.cmd === 'generate_thumbnail' || message?.cmd === 'plugin:fs|exists') {
          open.add(message.id);
          state.peak = Math.max(state.peak, open.size);
        }
      } catch {}
    });
    socket.on('framereceived', ({ payload }) => {
      try {
        open.delete(JSON.parse(String(payload))?.id);
      } catch {}
    });
  });
  return { sent, state };
}

async function openQueue(browser, backend, items) {
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
  const stored = JSON.stringify({ items, currentJobId: null, stopped: false, stopFlag: false, keepPartialFile: false });
  await context.addInitScript({ content: `localStorage.setItem('tavro-queue-state-v1', ${JSON.stringify(stored)});` });
  let followed;
  const { page } = await openApp(browser, backend, '/App.html', { context, beforeLoad: (p) => { followed = followInFlight(p); } });
  await page.locator('[data-testid="main-frame"]').waitFor({ timeout: 30000 });
  await page.getByTestId('page-addtask').waitFor({ timeout: 30000 });
  await page.waitForTimeout(SETTLE_MS);
  const before = followed.sent.length;
  const ms = await page.evaluate(async () => {
    const t0 = performance.now();
    document.body.dispatchEvent(new KeyboardEvent('keydown', { key: '4', code: 'Digit4', ctrlKey: true, bubbles: true }));
    await new Promise((resolve) => {
      const look = () => (document.querySelector('[data-testid^="queue-card-"]') ? resolve() : requestAnimationFrame(look));
      look();
    });
    await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    return performance.now() - t0;
  });
  await page.waitForTimeout(SETTLE_MS);
  const opened = followed.sent.slice(before);
  const count = (cmd) => opened.filter((c) => c.cmd === cmd).length;
  const figures = {
    ms,
    cards: await page.locator('[data-testid^="queue-card-"]').count(),
    thumbnails: count('generate_thumbnail'),
    exists: count('plugin:fs|exists'),
    peak: followed.state.peak,
  };
  await context.close();
  return figures;
}

const dir = mkdtempSync(join(tmpdir(), 'tavro-bench-queue-'));
const clip = join(dir, 'clip.mp4');
execFileSync('ffmpeg', ['-y', '-v', 'error', '-f', 'lavfi', '-i', 'testsrc=size=320x180:rate=25:duration=4', '-pix_fmt', 'yuv420p', clip]);
const many = Array.from({ length: ITEMS }, (_, i) => queueItem(i, clip, join(dir, 'out')));
const backend = await startBackend({}, { cwd: dir });
const browser = await launchBrowser([], BENCH_BROWSER);
try {
  // A first opening warms the page's code up, so neither measured side pays for it.
  await openQueue(browser, backend, many.slice(0, 1));
  const last = { ours: null, base: null };
  const times = await interleave(
    ROUNDS,
    async () => (last.ours = await openQueue(browser, backend, many)).ms,
    async () => (last.base = await openQueue(browser, backend, many.slice(0, 1))).ms,
  );
  row(`queue page shown, ${ITEMS} items vs 1`, times, 'ms', 'lower');
  for (const [name, f] of [[`${ITEMS} items`, last.ours], ['1 item', last.base]])
    console.log(`  ${name.padEnd(10)} cards drawn ${f.cards}, generate_thumbnail ${f.thumbnails}, plugin:fs|exists ${f.exists}, most in flight ${f.peak}`);
  console.log('  goal: ratio at most 1.50; thumbnails only for the cards drawn, a bounded number in flight');
} finally {
  await browser.close();
  await backend.stop();
  rmSync(dir, { recursive: true, force: true });
}
