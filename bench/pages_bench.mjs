// Opening the Dependencies page (the runtime packages as the back end lists them) and the Hub page
// (its listings, from the hub database's stand-in of the browser tests, answered in the page), each beside opening the queue page with one item, in headless Chromium against
// the real back end: the time from the shortcut that opens the page until its first package card
// (or listing card) is drawn and the frame after it has run, over interleaved rounds.
// Usage: node bench/pages_bench.mjs build/default/tavro
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { openPage, queueWithOneItem } from './lib/pageOpening.mjs';
import { interleave, row } from './lib/rounds.mjs';

// The back end starts in a scratch folder: a binary named relative to here must be made absolute.
const givenBin = process.argv[2] ?? process.env.TAVRO_BIN;
if (givenBin) process.env.TAVRO_BIN = resolve(givenBin);
const { BENCH_BROWSER, launchBrowser, openApp, startBackend } = await import('../tests/e2e/harness.mjs');
const { fakeHubDatabase } = await import('../tests/e2e/fakeHubDatabase.mjs');

const ROUNDS = Number(process.env.TAVRO_BENCH_ROUNDS ?? 7);
const GOAL = 2;
const count = (selector) => (page) => page.locator(selector).count();

const dir = mkdtempSync(join(tmpdir(), 'tavro-bench-pages-'));
const queue = queueWithOneItem(dir);
const pages = [
  { name: 'dependencies page shown', digit: '7', shown: '[data-testid^="dependency-package-"]', what: 'package cards' },
  { name: 'hub page shown', digit: '6', shown: '[data-testid^="hub-card-"]', what: 'listing cards', setup: (context) => fakeHubDatabase(context) },
];
const backend = await startBackend({}, { cwd: dir });
const browser = await launchBrowser([], BENCH_BROWSER);
try {
  // A first opening of each warms the page's code up, so neither measured side pays for it.
  for (const side of [queue, ...pages]) await openPage(browser, openApp, backend, side);
  for (const side of pages) {
    let drawn = 0;
    const times = await interleave(
      ROUNDS,
      async (i) => {
        const r = await openPage(browser, openApp, backend, side, i === 0 ? count(side.shown) : null);
        if (i === 0) drawn = r.after;
        return r.ms;
      },
      async () => (await openPage(browser, openApp, backend, queue)).ms,
    );
    row(`${side.name} vs queue with 1 item`, times, 'ms', 'lower');
    console.log(`  ${side.what} drawn ${drawn}; goal: ratio at most ${GOAL.toFixed(2)}`);
  }
} finally {
  await browser.close();
  await backend.stop();
  rmSync(dir, { recursive: true, force: true });
}
