// Starts the real back end on the loopback test transport and drives Debian's Chromium against
// it with playwright-core (no downloaded browser).
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before } from 'node:test';
import { chromium } from 'playwright-core';
import { runSync } from '../support/run_child_sync.mjs';
import { ownChild, stopChild } from '../support/stop_child.mjs';
import { followPage, trackBackend, trackBrowser, untrackBackend } from './failure_report.mjs';
import { until } from './until.mjs';

export const TAVRO_BIN = process.env.TAVRO_BIN ?? new URL('../../build/default/tavro', import.meta.url).pathname;
// Debian's headless build of Chromium: the same engine as its browser without the desktop browser
// around it, so that a new context costs about a fifth of the CPU (0.4 s instead of 2 s).
const CHROMIUM = process.env.CHROMIUM_BIN ?? '/usr/bin/chromium-headless-shell';

// Starts `tavro` with TAVRO_SHELL=http and a private home; resolves once it printed its ready line.
// Back ends of test files running side by side share nothing: the live-preview and integration
// servers listen on ports the system picks (a test that needs a port names one in `extraEnv`), and
// the runtime folder (the preview stills, the Discord socket looked for) is one of the home's own.
// `cwd` is the working folder, where the back end looks for its inference scripts (src/inference).
// `bin` runs another copy of the executable (the updater replaces the files beside it); `home`
// starts it on the profile of an earlier back end instead of a fresh one.
// With `ownTemp` the back end's temporary folder (TMPDIR), which its file guard trusts, is one of
// the home's own: neither the test's files nor the home's other folders lie in it, as on a user's
// machine, where videos live in the home (`userFolder`) and the temporary folder holds only the
// application's; the page then reaches the test's files only once the user picked them.
export async function startBackend(extraEnv = {}, { cwd, bin = TAVRO_BIN, home: given, ownTemp = true } = {}) {
  const home = given ?? mkdtempSync(join(tmpdir(), 'tavro-e2e-'));
  const runtimeDir = join(home, 'run');
  mkdirSync(runtimeDir, { recursive: true, mode: 0o700 });
  const tempDir = ownTemp ? join(home, 'tmp') : tmpdir();
  mkdirSync(tempDir, { recursive: true, mode: 0o700 });
  const env = {
    ...process.env, TAVRO_SHELL: 'http', HOME: home, XDG_DATA_HOME: join(home, 'data'), XDG_CONFIG_HOME: join(home, 'config'),
    XDG_RUNTIME_DIR: runtimeDir, TMPDIR: tempDir, TAVRO_PREVIEW_PORT: '0', TAVRO_INTEGRATION_PORT: '0', ...extraEnv,
  };
  const child = spawn(bin, [], {
    ...(cwd ? { cwd } : {}),
    env,
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const exited = ownChild(child);
  let output = '';
  let stdout = '';
  let stderr = '';
  const url = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`no ready line; output:\n${output}`));
    }, 15000);
    // The ready line is read once it is whole: a part of it would give a part of the token.
    const onData = (chunk) => {
      output += chunk;
      stdout += chunk;
      const m = stdout.match(/^TAVRO_SHELL_READY (\S+)\n/m);
      if (m) {
        clearTimeout(timer);
        resolve(m[1]);
      }
    };
    child.stdout.on('data', onData);
    child.stderr.on('data', (c) => { output += c; stderr += c; });
    child.on('exit', (code) => reject(new Error(`tavro exited with ${code}:\n${output}`)));
  });
  const parsed = new URL(url);
  const token = parsed.searchParams.get('token');
  const backend = {
    url,
    origin: parsed.origin,
    token,
    home,
    // The back end's temporary folder, and whether it is one of its own.
    tempDir: env.TMPDIR,
    ownTemp,
    // How it was started: the command line reads the same profile with these.
    bin,
    env,
    cwd,
    // The external runtime folder of this profile.
    externalRoot: join(env.XDG_DATA_HOME, 'tavro', 'external'),
    child,
    exited,
    output: () => output,
    // Each stream by itself.
    stdout: () => stdout,
    stderr: () => stderr,
    // Ends the back end: SIGTERM, SIGKILL after 15 s (and then throws, naming the test that stops it).
    async stop() {
      untrackBackend(backend);
      try {
        await stopChild(child, exited, { graceMs: 15000, name: 'the back end' });
      } finally {
        rmSync(home, { recursive: true, force: true });
      }
    },
  };
  trackBackend(backend);
  return backend;
}

// This process's children whose command line names Chromium.
function chromiumChildren() {
  const found = [];
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (ppid === process.pid && readFileSync(`/proc/${name}/cmdline`, 'utf8').includes('chromium')) found.push(Number(name));
    } catch {
      // ended meanwhile
    }
  }
  return found;
}

// Stops CSS animations and transitions in a page from its start, through a constructed style sheet
// (which the page's own style policy leaves alone). An endless animation (the running job's shimmer,
// a spinner, a flowing link) has the browser paint and composite a frame 60 times a second for as
// long as it shows: without them, tests that run jobs took about a fifth less CPU. What the tests
// read (texts, values, files) does not move with them.
const STILL_PAGE = `(() => {
  const sheet = new CSSStyleSheet();
  sheet.replaceSync('*, *::before, *::after { animation: none !important; transition: none !important; }');
  document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet];
})();`;

// What the benchmarks run: the desktop Chromium with animations as users see them.
export const BENCH_BROWSER = { executable: '/usr/bin/chromium', still: false };

// Chromium under playwright-core. Its close() waits at most 15 s; a browser still open then is
// killed with its process group, and close() throws, naming the test that closes it. Each context's
// pages are still (STILL_PAGE) unless `still` is false.
export async function launchBrowser(extraArgs = [], { executable = CHROMIUM, still = true } = {}) {
  const running = new Set(chromiumChildren());
  const browser = await chromium.launch({
    executablePath: executable,
    headless: true,
    // No crash reporter: its handler processes only slow the browser's start and end.
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--disable-breakpad', '--disable-crash-reporter', ...extraArgs],
  });
  const pids = chromiumChildren().filter((pid) => !running.has(pid));
  trackBrowser(browser);
  const newContext = browser.newContext.bind(browser);
  browser.newContext = async (options) => {
    const context = await newContext(options);
    context.on('page', followPage);
    if (still) await context.addInitScript({ content: STILL_PAGE });
    return context;
  };
  const close = browser.close.bind(browser);
  browser.close = async (options) => {
    let timer;
    const limit = new Promise((resolve) => { timer = setTimeout(() => resolve('late'), 15000); });
    const closed = await Promise.race([close(options).then(() => 'closed'), limit]).finally(() => clearTimeout(timer));
    if (closed === 'closed') return;
    for (const pid of pids) {
      try {
        process.kill(-pid, 'SIGKILL');
      } catch {
        try { process.kill(pid, 'SIGKILL'); } catch { /* already gone */ }
      }
    }
    throw new Error(`Chromium (pid ${pids.join(', ')}) did not close within 15 s and was killed`);
  };
  return browser;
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

// A signed-in session for the sign-in gate, given once per tab: an unsigned session token with a
// far expiry whose subject is the stored user's id, in the tab's session storage, and the user
// record in local storage. The gate's start-up restore reads only these, so no sign-in service is
// needed. Pass { signedIn: false } to openApp to meet the gate instead.
const SIGNED_IN_ONCE = `(() => {
  try {
    if (sessionStorage.getItem('e2e-sign-in-given') !== null) return;
    sessionStorage.setItem('e2e-sign-in-given', '1');
    const b64 = (v) => btoa(JSON.stringify(v)).replace(/=+$/, '').replace(/\\+/g, '-').replace(/\\//g, '_');
    const token = b64({ alg: 'none' }) + '.' + b64({ sub: 'e2e-user', exp: 4102444800 }) + '.e2e';
    sessionStorage.setItem('auth_id_token', token);
    if (localStorage.getItem('auth_user') === null)
      localStorage.setItem('auth_user', JSON.stringify({ _id: 'e2e-user', uid: 'e2e-user', name: 'E2E User', displayName: 'E2E User',
        email: 'e2e@example.com', image: null, photoURL: null, provider: 'github' }));
  } catch {}
})();`;

// Notes each command the page sends once its answer has been handled: the name goes into
// window.__e2eSettled in a task queued after the page's own continuations of that answer ran.
// The shell's globals are frozen, so this follows the shell's WebSocket instead.
const TRACK_SETTLED = `(() => {
  const Native = window.WebSocket;
  const names = new Map();
  window.__e2eSettled = [];
  window.__e2eWaiting = names;
  window.WebSocket = class extends Native {
    constructor(...args) {
      super(...args);
      this.addEventListener('message', (event) => {
        let id;
        try { id = JSON.parse(event.data).id; } catch { return; }
        if (!names.has(id)) return;
        const { cmd: name } = names.get(id);
        names.delete(id);
        setTimeout(() => window.__e2eSettled.push(name), 0);
      });
    }
    send(text) {
      try {
        const message = JSON.parse(text);
        if (message && typeof message.cmd === 'string') names.set(message.id, { cmd: message.cmd, sent: performance.now() });
      } catch {}
      return super.send(text);
    }
  };
})();`;

// Resolves once the page has handled the answers of `count` calls of the command (bounded for a
// busy machine: a dialog answer and the command behind it can take seconds there).
export async function waitForSettled(page, cmd, count = 1, timeout = 30000) {
  await page.waitForFunction(([name, n]) => (window.__e2eSettled ?? []).filter((c) => c === name).length >= n, [cmd, count], { timeout });
}

// Gives every page of `context` the back end's shell globals, as the window does.
async function addShellShim(context, backend) {
  const res = await fetch(`${backend.origin}/__shell/shim.js?token=${backend.token}`);
  if (!res.ok) {
    // Which server answered, and what the back end said: a refusal here means the request did not
    // reach this back end with its own token.
    throw new Error(`shim: ${res.status} ${await res.text()} from ${backend.origin} (back end pid ${backend.child?.pid}, ` +
      `exit ${backend.child?.exitCode}); its output:\n${backend.output?.() ?? ''}`);
  }
  await context.addInitScript({ content: await res.text() });
}

// A page with the shell's page-side script installed before any page script, as the window does.
// With `enterMain` (the default) the first load of the main page is admitted; without it the
// main page sends the page to the welcome page, as at the start of the application. With
// `signedIn` (the default) the tab starts with a signed-in session (SIGNED_IN_ONCE).
// `beforeLoad(page)` runs before the first navigation (to follow the page's WebSocket, say).
// The profile's runtime counts as set up (see recordReadyRuntime); `freshRuntime` leaves it as a
// new installation has it, so that the main page shows the first-run set-up screen.
export async function openApp(browser, backend, path = '/App.html', { enterMain = true, signedIn = true, context: given, beforeLoad, freshRuntime = false } = {}) {
  const context = given ?? (await browser.newContext());
  await addShellShim(context, backend);
  await context.addInitScript({ content: TRACK_SETTLED });
  if (enterMain) await context.addInitScript({ content: ENTER_MAIN_ONCE });
  if (signedIn) await context.addInitScript({ content: SIGNED_IN_ONCE });
  if (!freshRuntime) recordReadyRuntime(backend);
  const page = await context.newPage();
  const messages = [];
  page.on('console', (m) => messages.push(`${m.type()}: ${m.text()}`));
  await beforeLoad?.(page);
  await page.goto(`${backend.origin}${path}?token=${backend.token}`);
  return { context, page, messages };
}

// A page of the back end's origin with the shell's globals and nothing of the app: its scripts are
// not loaded. For what a user did in an earlier session (the files picked in the back end's dialogs),
// where only the back end's answer matters and a whole app would only start and be closed again.
export async function openShellPage(browser, backend) {
  const context = await browser.newContext();
  await addShellShim(context, backend);
  const page = await context.newPage();
  await page.route((url) => url.pathname !== '/App.html', (route) => route.abort());
  await page.goto(`${backend.origin}/App.html?token=${backend.token}`);
  return { context, page };
}

// Records the required runtime packages as installed, exactly as the catalog lists them for this
// machine, so that the main window's first-run set-up lets the page in as after a finished set-up.
// The list comes from the command line run on the back end's profile and environment, which lists
// what the window's list_packages does. Once per profile; a profile that already has a record keeps it.
// The command line gets `limitMs` to answer.
export function recordReadyRuntime(backend, { limitMs = 60000 } = {}) {
  const record = join(backend.externalRoot, '.dep-manifest.json');
  if (backend.runtimeRecorded || existsSync(record)) return;
  const listed = JSON.parse(runSync(backend.bin, ['deps', 'list', '--json'], {
    env: backend.env, ...(backend.cwd ? { cwd: backend.cwd } : {}), encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'], limitMs,
  }));
  const packages = {};
  for (const p of listed.filter((entry) => entry.required)) {
    const dependencies = {};
    for (const d of p.dependencies)
      dependencies[d.id] = { id: d.id, packageName: d.packageName, version: d.version, dependencyType: d.dependencyType, installedPaths: [] };
    packages[p.id] = { id: p.id, installedAtEpochMs: 0, dependencies };
  }
  mkdirSync(backend.externalRoot, { recursive: true });
  writeFileSync(record, JSON.stringify({ schemaVersion: 1, packages }, null, 2));
  backend.runtimeRecorded = true;
}

// Answers for the next native dialogs of the back end: a path picks it, null cancels. New answers
// replace any still waiting, so this first lets the dialogs of earlier clicks take theirs (a click's
// command can reach the back end well after the click under load).
export async function scriptDialogs(backend, answers) {
  await until('the dialogs of earlier clicks', async () => !(await (await fetch(`${backend.origin}/__test/state?token=${backend.token}`)).json()).dialogsPending, 15000, { every: 25 }).catch(() => {});
  const res = await fetch(`${backend.origin}/__test/dialogs?token=${backend.token}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(answers),
  });
  if (!res.ok) throw new Error(`dialogs: ${res.status}`);
}

// A folder of the back end's home where a user keeps files (`Videos`, `Documents`), made if missing:
// no root of the file guard, so the page reaches what lies there only once the user picked it.
export function userFolder(backend, name = 'Videos') {
  const folder = join(backend.home, name);
  mkdirSync(folder, { recursive: true });
  return folder;
}

// The user picks `path` in the back end's dialog of `command` (a file for `select_video_file`, a
// folder for `select_output_directory`), through the page as its buttons do; answers the dialog's answer.
// Sends one command from the page's own script, as page script can: { ok, value } with the answer, or
// with the error's text when it was refused.
export async function invokeFromPage(page, cmd, payload) {
  return page.evaluate(async ([c, p]) => {
    try {
      return { ok: true, value: await window.__TAVRO_SHELL_INTERNALS__.invoke(c, p) };
    } catch (error) {
      return { ok: false, value: String(error?.message ?? error) };
    }
  }, [cmd, payload]);
}

export async function pickInDialog(backend, page, path, command = 'select_video_file') {
  await scriptDialogs(backend, [path]);
  return page.evaluate((cmd) => window.__TAVRO_SHELL_INTERNALS__.invoke(cmd, {}), command);
}

// The commands the page sends to the back end over the shell's WebSocket, as they leave the page:
// a list of { cmd, payload } that grows while the page runs. Call from `beforeLoad`.
export function followCommands(page) {
  const sent = [];
  const waiting = new Set();
  const count = (cmd) => sent.filter((m) => m.cmd === cmd).length;
  // Resolves with the last `cmd` sent once `n` of them have been sent; fails after `timeout` ms.
  sent.until = (cmd, n, timeout = 30000) =>
    new Promise((resolve, reject) => {
      const waiter = () => {
        if (count(cmd) < n) return false;
        waiting.delete(waiter);
        clearTimeout(timer);
        resolve(sent.filter((m) => m.cmd === cmd).at(-1));
        return true;
      };
      const timer = setTimeout(() => {
        waiting.delete(waiter);
        reject(new Error(`${count(cmd)} of ${n} ${cmd} commands sent`));
      }, timeout);
      if (!waiter()) waiting.add(waiter);
    });
  page.on('websocket', (socket) => {
    if (!socket.url().endsWith('/__ipc')) return;
    socket.on('framesent', ({ payload }) => {
      try {
        const message = JSON.parse(String(payload));
        if (message && typeof message.cmd === 'string') sent.push({ cmd: message.cmd, payload: message.payload });
      } catch {
        // not a command frame
      }
      for (const waiter of [...waiting]) waiter();
    });
  });
  return sent;
}

/**
 * One browser for a test file: launched before its first test and closed after its last. Each
 * test opens its own contexts against a back end of its own and closes them (`closeContexts`)
 * before that back end stops.
 */
export function sharedBrowser() {
  let browser = null;
  before(async () => {
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
  });
  return {
    get browser() {
      return browser;
    },
    async closeContexts() {
      await Promise.all(browser.contexts().map((c) => c.close()));
    },
  };
}
