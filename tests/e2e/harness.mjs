// Starts the real back end on the loopback test transport and drives Debian's Chromium against
// it with playwright-core (no downloaded browser).
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

export const TAVRO_BIN = process.env.TAVRO_BIN ?? new URL('../../build/default/tavro', import.meta.url).pathname;
const CHROMIUM = process.env.CHROMIUM_BIN ?? '/usr/bin/chromium';

// Starts `tavro` with TAVRO_SHELL=http and a private home; resolves once it printed its ready line.
export async function startBackend(extraEnv = {}) {
  const home = mkdtempSync(join(tmpdir(), 'tavro-e2e-'));
  const child = spawn(TAVRO_BIN, [], {
    env: { ...process.env, TAVRO_SHELL: 'http', HOME: home, XDG_DATA_HOME: join(home, 'data'), XDG_CONFIG_HOME: join(home, 'config'), ...extraEnv },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  const url = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no ready line; output:\n${output}`)), 15000);
    const onData = (chunk) => {
      output += chunk;
      const m = output.match(/TAVRO_SHELL_READY (\S+)/);
      if (m) {
        clearTimeout(timer);
        resolve(m[1]);
      }
    };
    child.stdout.on('data', onData);
    child.stderr.on('data', (c) => { output += c; });
    child.on('exit', (code) => reject(new Error(`tavro exited with ${code}:\n${output}`)));
  });
  const parsed = new URL(url);
  const token = parsed.searchParams.get('token');
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  return {
    url,
    origin: parsed.origin,
    token,
    home,
    child,
    exited,
    output: () => output,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
      await exited;
      rmSync(home, { recursive: true, force: true });
    },
  };
}

export async function launchBrowser() {
  return chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
  });
}

// Lets one load of the main page in, as the welcome page does: the first document of the tab gets
// the launch intent; later loads (a reload) find it consumed and go to the welcome page.
const ENTER_MAIN_ONCE = `(() => {
  try {
    if (sessionStorage.getItem('e2e-launch-intent-given') === null) {
      sessionStorage.setItem('e2e-launch-intent-given', '1');
      sessionStorage.setItem('tavro-launch-intent', 'enter-main');
    }
  } catch {}
})();`;

// A page with the shell's page-side script installed before any page script, as the window does.
// With `enterMain` (the default) the first load of the main page is admitted; without it the
// main page sends the page to the welcome page, as at the start of the application.
export async function openApp(browser, backend, path = '/App.html', { enterMain = true, context: given } = {}) {
  const context = given ?? (await browser.newContext());
  const res = await fetch(`${backend.origin}/__shell/shim.js?token=${backend.token}`);
  if (!res.ok) throw new Error(`shim: ${res.status}`);
  await context.addInitScript({ content: await res.text() });
  if (enterMain) await context.addInitScript({ content: ENTER_MAIN_ONCE });
  const page = await context.newPage();
  const messages = [];
  page.on('console', (m) => messages.push(`${m.type()}: ${m.text()}`));
  await page.goto(`${backend.origin}${path}?token=${backend.token}`);
  return { context, page, messages };
}

// Answers for the next native dialogs of the back end: a path picks it, null cancels.
export async function scriptDialogs(backend, answers) {
  const res = await fetch(`${backend.origin}/__test/dialogs?token=${backend.token}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(answers),
  });
  if (!res.ok) throw new Error(`dialogs: ${res.status}`);
}
