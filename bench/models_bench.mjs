// Opening the Models page (the whole built-in marketplace, in its table) beside opening the queue
// page with one item, in headless Chromium against the real back end: the time
// from the shortcut that opens the page until its first row (or card) is drawn and the frame after
// it has run, over interleaved rounds. The queue's item names a real clip, so its card has its
// thumbnail made by the back end, as the queue bench's baseline does.
// Usage: node bench/models_bench.mjs build/default/tavro
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { openPage, queueWithOneItem } from './lib/pageOpening.mjs';
import { interleave, row } from './lib/rounds.mjs';

// The back end starts in a scratch folder: a binary named relative to here must be made absolute.
const givenBin = process.argv[2] ?? process.env.TAVRO_BIN;
if (givenBin) process.env.TAVRO_BIN = resolve(givenBin);
const { BENCH_BROWSER, launchBrowser, openApp, startBackend } = await import('../tests/e2e/harness.mjs');

const ROUNDS = Number(process.env.TAVRO_BENCH_ROUNDS ?? 7);
const GOAL = 1.25;

// The rows drawn at first, and the cards drawn once the page is switched to its card view, which
// draws what is visible too.
async function drawn(page) {
  const first = await page.locator('[data-testid^="marketplace-row-"]').count();
  await page.getByRole('button', { name: 'Card view' }).click();
  await page.locator('[data-testid^="marketplace-card-"]').first().waitFor();
  return { first, cards: await page.locator('[data-testid^="marketplace-card-"]').count() };
}

const dir = mkdtempSync(join(tmpdir(), 'tavro-bench-models-'));
const queue = queueWithOneItem(dir);
const models = { digit: '3', shown: '[data-testid^="marketplace-row-"]' };
const backend = await startBackend({}, { cwd: dir });
const browser = await launchBrowser([], BENCH_BROWSER);
try {
  // A first opening of each warms the page's code up, so neither measured side pays for it.
  for (const side of [queue, models]) await openPage(browser, openApp, backend, side);
  let shown = {};
  const times = await interleave(
    ROUNDS,
    async (i) => {
      const r = await openPage(browser, openApp, backend, models, i === 0 ? drawn : null);
      if (i === 0) shown = r.after;
      return r.ms;
    },
    async () => (await openPage(browser, openApp, backend, queue)).ms,
  );
  row('models page shown (94 models) vs queue with 1 item', times, 'ms', 'lower');
  console.log(`  rows drawn ${shown.first}, cards drawn ${shown.cards} (of 94, at 1440x900)`);
  console.log(`  goal: ratio at most ${GOAL.toFixed(2)}`);
} finally {
  await browser.close();
  await backend.stop();
  rmSync(dir, { recursive: true, force: true });
}
