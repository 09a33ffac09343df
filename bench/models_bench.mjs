// Opening the Models page (the whole built-in marketplace, in its table) beside opening the queue
// page with one item, in headless Chromium against the real back end: the time
// from the shortcut that opens the page until its first row (or card) is drawn and the frame after
// it has run, over interleaved rounds. The queue's item names a real clip, so its card has its
// thumbnail made by the back end, as the queue bench's baseline does.
// Usage: node bench/models_bench.mjs build/default/tavro
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { interleave, row } from './lib/rounds.mjs';

// The back end starts in a scratch folder: a binary named relative to here must be made absolute.
const givenBin = process.argv[2] ?? process.env.TAVRO_BIN;
if (givenBin) process.env.TAVRO_BIN = resolve(givenBin);
const { BENCH_BROWSER, launchBrowser, openApp, startBackend } = await import('../tests/e2e/harness.mjs');

const ROUNDS = Number(process.env.TAVRO_BENCH_ROUNDS ?? 7);
const SETTLE_MS = 3000;

function queueItem(clip, out) {
  return {
    id: 'bench-0',
    type: 'upscaling',
    status: 'pending',
    progress: 0,
    createdAt: '2026-01-01T00:00:00.000Z',
    inputVideo: clip,
    outputPath: out,
    outputFileName: 'clip_0_2x.mp4',
    engine: 'esrgan',
    backend: 'cpu',
    model: 'realesr-animevideov3',
    upscaleFactor: 2,
    dimensions: '320x180',
    duration: 4,
    fps: 25,
    encoderSettings: { codec: 'x264', container: 'mp4', preset: 'ultrafast', crf: 30, audioMode: 'copy' },
  };
}

// Opens a page by its shortcut in a fresh window and answers the time until `shown` matches.
async function openPage(browser, backend, { digit, shown, init = '' }, cardsAfter = false) {
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
  if (init) await context.addInitScript({ content: init });
  const { page } = await openApp(browser, backend, '/App.html', { context });
  await page.locator('[data-testid="main-frame"]').waitFor({ timeout: 30000 });
  await page.getByTestId('page-addtask').waitFor({ timeout: 30000 });
  // The pages' code is loaded before the measured opening, as after the page's idle preload.
  await page.waitForTimeout(SETTLE_MS);
  const ms = await page.evaluate(
    async ({ digit, shown }) => {
      const t0 = performance.now();
      document.body.dispatchEvent(new KeyboardEvent('keydown', { key: digit, code: `Digit${digit}`, ctrlKey: true, bubbles: true }));
      await new Promise((resolve) => {
        const look = () => (document.querySelector(shown) ? resolve() : requestAnimationFrame(look));
        look();
      });
      await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
      return performance.now() - t0;
    },
    { digit, shown },
  );
  const drawn = { first: await page.locator(shown).count() };
  // The card view, switched to once the page is shown, draws what is visible too.
  if (cardsAfter) {
    await page.getByRole('button', { name: 'Card view' }).click();
    await page.locator('[data-testid^="marketplace-card-"]').first().waitFor();
    drawn.cards = await page.locator('[data-testid^="marketplace-card-"]').count();
  }
  await context.close();
  return { ms, drawn };
}

const dir = mkdtempSync(join(tmpdir(), 'tavro-bench-models-'));
const clip = join(dir, 'clip.mp4');
execFileSync('ffmpeg', ['-y', '-v', 'error', '-f', 'lavfi', '-i', 'testsrc=size=320x180:rate=25:duration=4', '-pix_fmt', 'yuv420p', clip]);
const storedQueue = JSON.stringify({ items: [queueItem(clip, join(dir, 'out'))], currentJobId: null, stopped: false, stopFlag: false, keepPartialFile: false });
const queue = { digit: '4', shown: '[data-testid^="queue-card-"]', init: `localStorage.setItem('tavro-queue-state-v1', ${JSON.stringify(storedQueue)});` };
const models = { digit: '3', shown: '[data-testid^="marketplace-row-"]' };
const backend = await startBackend({}, { cwd: dir });
const browser = await launchBrowser([], BENCH_BROWSER);
try {
  // A first opening of each warms the page's code up, so neither measured side pays for it.
  for (const side of [queue, models]) await openPage(browser, backend, side);
  let drawn = {};
  const times = await interleave(
    ROUNDS,
    async (i) => {
      const r = await openPage(browser, backend, models, i === 0);
      if (i === 0) drawn = r.drawn;
      return r.ms;
    },
    async () => (await openPage(browser, backend, queue)).ms,
  );
  row('models page shown (94 models) vs queue with 1 item', times, 'ms', 'lower');
  console.log(`  rows drawn ${drawn.first}, cards drawn ${drawn.cards} (of 94, at 1440x900)`);
  console.log('  goal: ratio at most 1.50');
} finally {
  await browser.close();
  await backend.stop();
  rmSync(dir, { recursive: true, force: true });
}
