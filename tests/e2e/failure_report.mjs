// What a failed browser test leaves open is printed after it: every page still open (its address,
// the text it shows, its console and script errors, the commands it sent that the back end has not
// answered and for how long) and the tail of each running back end's error output. A test that
// failed waiting for the page then says what the page was showing and what it waited for.
import { afterEach } from 'node:test';

const browsers = new Set();
const backends = new Set();
const pageLogs = new WeakMap();

const LOG_LINES = 40;
const TEXT_CHARS = 1500;
const STDERR_CHARS = 3000;

export function trackBrowser(browser) {
  browsers.add(browser);
  browser.on('disconnected', () => browsers.delete(browser));
}

// Followed until it is stopped: one that ended by itself is reported with its exit.
export function trackBackend(backend) {
  backends.add(backend);
}

export function untrackBackend(backend) {
  backends.delete(backend);
}

// Notes a page's console lines and uncaught errors from its start.
export function followPage(page) {
  const lines = [];
  const keep = (line) => {
    lines.push(line);
    if (lines.length > LOG_LINES) lines.shift();
  };
  page.on('console', (m) => keep(`${m.type()}: ${m.text()}`));
  page.on('pageerror', (e) => keep(`uncaught: ${e.message}`));
  page.on('crash', () => keep('the page crashed'));
  pageLogs.set(page, lines);
}

async function describePage(page) {
  const out = [`  page ${page.url()}`];
  const seen = await page
    .evaluate(
      ([chars]) => ({
        text: (document.body?.innerText ?? '').replace(/\s+/g, ' ').trim().slice(0, chars),
        waiting: [...(window.__e2eWaiting?.values() ?? [])].map(({ cmd, sent }) => `${cmd} (${Math.round(performance.now() - sent)} ms)`),
      }),
      [TEXT_CHARS],
    )
    .catch((e) => ({ text: `(not readable: ${e.message.split('\n')[0]})`, waiting: [] }));
  out.push(`    shows: ${seen.text || '(nothing)'}`);
  out.push(`    unanswered commands: ${seen.waiting.length ? seen.waiting.join(', ') : 'none'}`);
  const lines = pageLogs.get(page) ?? [];
  if (lines.length) out.push('    console:', ...lines.map((l) => `      ${l}`));
  return out.join('\n');
}

// Only in a test run: a benchmark that uses the harness would otherwise get a test report of its own.
const inTestRun = process.env.NODE_TEST_CONTEXT !== undefined || /\.test\.m?js$/.test(process.argv[1] ?? '');

if (inTestRun) afterEach(async (t) => {
  if (t.passed) return;
  const parts = [];
  for (const browser of browsers) {
    for (const context of browser.contexts()) {
      for (const page of context.pages()) parts.push(await describePage(page));
    }
  }
  for (const backend of backends) {
    const tail = backend.stderr().slice(-STDERR_CHARS).trim();
    const { exitCode, signalCode } = backend.child;
    const state = exitCode !== null || signalCode !== null ? `ended by itself (${signalCode ?? `exit ${exitCode}`})` : 'running';
    parts.push(`  back end pid ${backend.child.pid}, ${state}, error output's end:\n${tail ? tail.replace(/^/gm, '    ') : '    (none)'}`);
  }
  if (parts.length) console.error(`-- what "${t.name}" left open:\n${parts.join('\n')}`);
});
