// Sign-in in headless Chromium against the real back end: the gate holds the main screens, a
// GitHub and a Google sign-in run through the system-browser flow (the back end's opener, followed
// by a second browser tab through the loopback stand-ins of the providers and the maker's web
// service to the back end's callback listener), the tokens land in a real keyring (gnome-keyring in
// a private D-Bus session), a restart finds the session there, and sign-out closes the gate again.
// The backend database is answered by the test (its HTTP API, intercepted in the page).
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { connect } from 'node:net';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startHttpsHost } from '../support/https_host.mjs';
import { ownChild, stopChild } from '../support/stop_child.mjs';
import { launchBrowser, openApp, startBackend } from './harness.mjs';
import { steadyPortRun } from './ports.mjs';
import { fakeUserDatabase } from './userDatabase.mjs';
import { until } from './until.mjs';


// A private D-Bus session with an unlocked gnome-keyring; resolves with its bus address.
async function startKeyring() {
  const home = mkdtempSync(join(tmpdir(), 'tavro-keyring-'));
  const script =
    'printf "e2e-keyring" | gnome-keyring-daemon --unlock --components=secrets >/dev/null && ' +
    'echo "BUS=$DBUS_SESSION_BUS_ADDRESS" && exec sleep 3600';
  const child = spawn('dbus-run-session', ['--', 'sh', '-c', script], {
    env: { PATH: process.env.PATH, HOME: home, XDG_DATA_HOME: join(home, 'data'), XDG_RUNTIME_DIR: home },
    stdio: ['ignore', 'pipe', 'inherit'],
    detached: true,
  });
  const exited = ownChild(child, { group: true });
  let output = '';
  const bus = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`keyring: no bus address; output:\n${output}`)), 20000);
    child.stdout.on('data', (chunk) => {
      output += chunk;
      const m = output.match(/BUS=(\S+)/);
      if (m) {
        clearTimeout(timer);
        resolve(m[1]);
      }
    });
    child.on('exit', (code) => reject(new Error(`keyring session exited with ${code}`)));
  });
  return {
    bus,
    async stop() {
      try {
        await stopChild(child, exited, { group: true, name: 'the keyring session' });
      } finally {
        rmSync(home, { recursive: true, force: true });
      }
    },
  };
}

let host;
let keyring;
let browser;
let env;

before(async () => {
  host = await startHttpsHost();
  keyring = await startKeyring();
  browser = await launchBrowser();
  const base = host.url('');
  // One run: the shell's port, then the five the sign-in listener may take. Two separate searches
  // would both answer the same first port, as nothing listens on it yet.
  const ports = await steadyPortRun(6);
  env = {
    DBUS_SESSION_BUS_ADDRESS: keyring.bus,
    TAVRO_CA_BUNDLE: host.caFile,
    TAVRO_WEB_SERVICE_URL: base,
    TAVRO_GITHUB_OAUTH_URL: base,
    TAVRO_GOOGLE_OAUTH_URL: base,
    TAVRO_GOOGLE_TOKEN_URL: base,
    TAVRO_OAUTH_FIRST_PORT: String(ports + 1),
    // One origin across restarts, so that the page's local storage (the user record) stays.
    TAVRO_SHELL_PORT: String(ports),
  };
});

after(async () => {
  await browser?.close();
  await keyring?.stop();
  await host?.stop();
});

// Plays the user's default browser: waits for the back end to open an address, then follows it in a
// tab of its own (consent page, the maker's callback page, the loopback listener).
async function followSignInInBrowser(backend, seen) {
  let url;
  for (let i = 0; i < 100 && !url; i++) {
    const state = await (await fetch(`${backend.origin}/__test/state?token=${backend.token}`)).json();
    url = state.opened.slice(seen).find((u) => u.startsWith(host.url('')));
    if (!url) await new Promise((r) => setTimeout(r, 100));
  }
  assert.ok(url, 'the back end opened the consent page');
  const context = await browser.newContext({ ignoreHTTPSErrors: true });
  const tab = await context.newPage();
  await tab.goto(url);
  const page = { url: tab.url(), text: await tab.textContent('body') };
  await context.close();
  return page;
}

const openedCount = async (backend) =>
  (await (await fetch(`${backend.origin}/__test/state?token=${backend.token}`)).json()).opened.length;
// Waits until the back end has opened more addresses than `seen`; fails after 30 s.
function waitForOpened(backend, seen) {
  return until(`an address opened after the ${seen} the back end had opened`, async () => (await openedCount(backend)) !== seen, 30000);
}

describe('sign-in gate', () => {
  test('GitHub sign-in opens the gate; a restart finds the session in the keyring; sign-out closes it', async () => {
    await host.resetSignIn();
    let backend = await startBackend(env);
    const context = await browser.newContext();
    const calls = [];
    await fakeUserDatabase(context, calls);
    try {
      const { page } = await openApp(browser, backend, '/App.html', { signedIn: false, context });
      await page.getByText('Sign in with GitHub').waitFor({ timeout: 15000 });
      assert.equal(await page.getByTestId('main-frame').count(), 0, 'no screen behind the gate');

      const seen = await openedCount(backend);
      await page.getByText('Sign in with GitHub').click();
      await page.getByText('Signing in...').waitFor();
      const landing = await followSignInInBrowser(backend, seen);
      assert.match(landing.url, /^http:\/\/127\.0\.0\.1:\d+\/auth\/callback\?.*code=/);
      assert.match(landing.text, /✓ Success!/);

      await page.getByText('Welcome, Octo Cat').waitFor({ timeout: 15000 });
      await page.getByTestId('main-frame').waitFor({ timeout: 15000 });
      assert.equal(calls.length, 1);
      assert.match(calls[0].url, /\/api\/mutation$/);
      assert.equal(calls[0].body.path, 'users:upsertUser');
      assert.match(calls[0].authorization, /^Bearer /, 'the database call carries the session token');
      const stored = await page.evaluate(() => ({
        local: Object.keys(localStorage).filter((k) => k.startsWith('auth')).sort(),
        sessionToken: sessionStorage.getItem('auth_id_token') !== null,
      }));
      assert.deepEqual(stored.local, ['auth_provider', 'auth_user'], 'tokens never in local storage');
      assert.ok(stored.sessionToken);
      const exchange = (await host.signInReport()).exchanges[0];
      assert.deepEqual(Object.keys(exchange.body), ['code', 'codeVerifier']);
      await page.close();

      // A restart: a new back end on the same origin, a new tab (no session copy).
      await backend.stop();
      backend = await startBackend(env);
      const again = await openApp(browser, backend, '/App.html', { signedIn: false, context });
      await again.page.getByTestId('main-frame').waitFor({ timeout: 15000 });
      assert.equal(await again.page.getByTestId('auth-gate').count(), 0, 'straight through, without the greeting');

      // Sign Out asks first: offline there is no way back in. Cancel keeps the session.
      await again.page.getByRole('button', { name: 'Account' }).click();
      await again.page.getByRole('menuitem', { name: 'Sign Out' }).click();
      const ask = again.page.getByRole('dialog', { name: 'Sign out?' });
      await ask.getByText('Signing out ends your session on this computer. Signing in again needs an internet connection and your browser; until then Tavro stays at the sign-in screen.').waitFor();
      await ask.getByRole('button', { name: 'Cancel' }).click();
      await ask.waitFor({ state: 'hidden' });
      assert.equal(await again.page.getByTestId('main-frame').count(), 1, 'a cancelled sign-out keeps the session');
      assert.notEqual(await again.page.evaluate(() => window.__TAVRO_SHELL_INTERNALS__.invoke('secure_store_get', { key: 'auth_id_token' })), null);
      await again.page.getByRole('button', { name: 'Account' }).click();
      await again.page.getByRole('menuitem', { name: 'Sign Out' }).click();
      await ask.getByRole('button', { name: 'Sign Out' }).click();
      await again.page.getByText('Sign in with GitHub').waitFor({ timeout: 15000 });
      const left = await again.page.evaluate(() => [...Object.keys(localStorage), ...Object.keys(sessionStorage)].filter((k) => k.startsWith('auth')));
      assert.deepEqual(left, []);
      const inStore = await again.page.evaluate(() => window.__TAVRO_SHELL_INTERNALS__.invoke('secure_store_get', { key: 'auth_id_token' }));
      assert.equal(inStore, null, 'sign-out removed the keyring entry');
    } finally {
      await context.close();
      await backend.stop();
    }
  });

  test('Google sign-in through the maker\'s service; a refused token exchange shows its text and keeps the gate shut', async () => {
    await host.resetSignIn();
    const backend = await startBackend(env);
    const context = await browser.newContext();
    const calls = [];
    await fakeUserDatabase(context, calls);
    try {
      const { page } = await openApp(browser, backend, '/App.html', { signedIn: false, context });
      await host.setRules({ '/api/auth/github/token': { status: 401, body: '{"error":"bad_verification_code"}' } });
      let seen = await openedCount(backend);
      await page.getByText('Sign in with GitHub').click();
      await followSignInInBrowser(backend, seen);
      await page.getByRole('alert').filter({ hasText: 'GitHub token exchange failed: {"error":"bad_verification_code"}' }).waitFor({ timeout: 15000 });
      // The sign-in's diagnostic line is on standard error, not standard output.
      const line = /^\[Auth\] GitHub token exchange failed: 401 Unauthorized - \{"error":"bad_verification_code"\}$/m;
      for (let i = 0; i < 50 && !line.test(backend.stderr()); i++) await page.waitForTimeout(100);
      assert.match(backend.stderr(), line);
      assert.equal(backend.stdout().includes('[Auth] GitHub token exchange failed'), false);
      assert.equal(await page.getByTestId('main-frame').count(), 0);
      assert.equal(calls.length, 0);
      await host.setRules({});

      seen = await openedCount(backend);
      await page.getByText('Sign in with Google').click();
      await followSignInInBrowser(backend, seen);
      await page.getByText('Welcome, Ada Lovelace').waitFor({ timeout: 15000 });
      await page.getByTestId('main-frame').waitFor({ timeout: 15000 });
      assert.equal(calls[0].body.args[0].provider, 'google');
      assert.equal(await page.evaluate(() => localStorage.getItem('auth_provider')), 'google');
      const stored = await page.evaluate(() => window.__TAVRO_SHELL_INTERNALS__.invoke('secure_store_get', { key: 'auth_refresh_token' }));
      assert.match(stored, /^1\/\//, 'the refresh token is in the keyring');
    } finally {
      await context.close();
      await backend.stop();
    }
  });

  test('while a sign-in waits the user can pick the other provider or cancel; the back end ends the wait and closes its callback listener', async () => {
    await host.resetSignIn();
    const backend = await startBackend(env);
    const context = await browser.newContext();
    await fakeUserDatabase(context, []);
    // The callback port of the last address the back end opened (its state names it).
    const lastPort = async () => {
      const { opened } = await (await fetch(`${backend.origin}/__test/state?token=${backend.token}`)).json();
      return Number(/port=(\d+)/.exec(new URL(opened.at(-1)).searchParams.get('state'))[1]);
    };
    const closed = (port) =>
      new Promise((resolve) => {
        const socket = connect(port, '127.0.0.1');
        socket.on('connect', () => {
          socket.destroy();
          resolve(false);
        });
        socket.on('error', () => resolve(true));
      });
    const waitClosed = async (port) => {
      await until(`the listener on ${port} to close`, () => closed(port), 5000).catch(() => {});
      assert.ok(await closed(port), `the callback listener on ${port} is closed`);
    };
    try {
      const { page } = await openApp(browser, backend, '/App.html', { signedIn: false, context });
      const waiting = page.getByTestId('auth-gate-waiting');

      // GitHub was the wrong choice: Google is still offered, and taking it ends the GitHub wait.
      let seen = await openedCount(backend);
      await page.getByText('Sign in with GitHub').click();
      await waiting.getByRole('button', { name: 'Cancel' }).waitFor();
      // The button shows its whole label in common window sizes: no piece of its text lies outside
      // the button or a box between them that clips it.
      for (const viewport of [{ width: 1440, height: 900 }, { width: 1280, height: 720 }]) {
        await page.setViewportSize(viewport);
        const cut = await waiting.getByRole('button', { name: 'Cancel' }).evaluate((button) => {
          const faults = [];
          const walker = document.createTreeWalker(button, NodeFilter.SHOW_TEXT);
          for (let node = walker.nextNode(); node; node = walker.nextNode()) {
            const range = document.createRange();
            range.selectNodeContents(node);
            const clips = [button];
            for (let box = node.parentElement; box && box !== button; box = box.parentElement)
              if (getComputedStyle(box).overflowX !== 'visible') clips.push(box);
            for (const piece of [...range.getClientRects()].filter((r) => r.width > 0))
              for (const clip of clips.map((c) => c.getBoundingClientRect()))
                if (piece.left < clip.left - 0.5 || piece.right > clip.right + 0.5) faults.push({ piece: [piece.left, piece.right], clip: [clip.left, clip.right] });
            for (let box = node.parentElement; box && box !== button.parentElement; box = box.parentElement)
              if (box.scrollWidth > box.clientWidth + 1 && getComputedStyle(box).overflowX !== 'visible') faults.push({ scroll: [box.scrollWidth, box.clientWidth] });
          }
          return faults;
        });
        assert.deepEqual(cut, [], `${viewport.width}x${viewport.height}`);
      }
      await waitForOpened(backend, seen);
      const githubPort = await lastPort();
      assert.equal(await page.getByRole('button', { name: 'Sign in with Google' }).isEnabled(), true);
      seen = await openedCount(backend);
      await page.getByRole('button', { name: 'Sign in with Google' }).click();
      await waitForOpened(backend, seen);
      const googlePort = await lastPort();
      // (A Google listener on the same port could only bind once the GitHub one had closed.)
      if (googlePort !== githubPort) await waitClosed(githubPort);
      await page.getByText('Signing in...').waitFor();
      assert.equal(await page.getByTestId('auth-gate-error').count(), 0, 'the ended GitHub wait shows no failure');

      // Cancel ends the Google wait too and offers both buttons again.
      await waiting.getByRole('button', { name: 'Cancel' }).click();
      await waiting.waitFor({ state: 'detached' });
      await waitClosed(googlePort);
      assert.equal(await page.getByRole('button', { name: 'Sign in with GitHub' }).isEnabled(), true);
      assert.equal(await page.getByTestId('auth-gate-error').count(), 0);

      // A sign-in after that goes through.
      seen = await openedCount(backend);
      await page.getByText('Sign in with Google').click();
      await followSignInInBrowser(backend, seen);
      await page.getByText('Welcome, Ada Lovelace').waitFor({ timeout: 15000 });
    } finally {
      await context.close();
      await backend.stop();
    }
  });

  test('where no browser can be opened the gate shows the sign-in address with a copy button and the sign-in finishes when it is opened by hand', async () => {
    await host.resetSignIn();
    const backend = await startBackend(env);
    const context = await browser.newContext();
    await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: backend.origin });
    const calls = [];
    await fakeUserDatabase(context, calls);
    try {
      const refused = await fetch(`${backend.origin}/__test/opener?token=${backend.token}`, {
        method: 'POST',
        body: JSON.stringify({ refuse: 'Operation not supported' }),
      });
      assert.equal(refused.status, 200);
      const { page } = await openApp(browser, backend, '/App.html', { signedIn: false, context });
      await page.getByText('Sign in with GitHub').click();
      await page.getByTestId('auth-gate-waiting').getByText('Finish signing in in your browser').waitFor();
      const shown = page.getByTestId('auth-gate-address');
      await shown.getByText('Could not open a browser (Operation not supported). Open this address in your browser to sign in:').waitFor({ timeout: 10000 });
      const address = await shown.getByRole('textbox', { name: 'Sign-in address' }).inputValue();
      assert.ok(address.startsWith(host.url('/login/oauth/authorize?client_id=')), address);
      await shown.getByRole('button', { name: 'Copy sign-in address' }).click();
      await shown.getByRole('status').getByText('Copied the sign-in address to the clipboard.').waitFor();
      assert.equal(await page.evaluate(() => navigator.clipboard.readText()), address);
      assert.equal(await page.getByTestId('auth-gate-error').count(), 0);

      // The user opens the copied address in a browser of their own.
      const own = await browser.newContext({ ignoreHTTPSErrors: true });
      const tab = await own.newPage();
      await tab.goto(address);
      assert.match(await tab.textContent('body'), /✓ Success!/);
      await own.close();
      await page.getByText('Welcome, Octo Cat').waitFor({ timeout: 15000 });
      await page.getByTestId('main-frame').waitFor({ timeout: 15000 });
    } finally {
      await context.close();
      await backend.stop();
    }
  });
});

describe('avatar copy', () => {
  // A 1x1 PNG picture.
  const PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==', 'base64');

  // The signed-in record of the profile, given once, with its avatar on the test host.
  const withAvatar = (url) => `(() => {
    if (localStorage.getItem('e2e-avatar-given') !== null) return;
    localStorage.setItem('e2e-avatar-given', '1');
    localStorage.setItem('auth_user', JSON.stringify({ _id: 'e2e-user', uid: 'e2e-user', name: 'E2E User', displayName: 'E2E User',
      email: 'e2e@example.com', image: ${JSON.stringify(url)}, photoURL: ${JSON.stringify(url)}, provider: 'github' }));
  })();`;

  const avatarFolder = (backend) => join(backend.home, 'data', 'com.tavro.app', '.tavro', 'cache', 'avatars');
  const record = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('auth_user')));
  const shownAvatar = (page) =>
    page.getByTestId('user-menu').locator('img').evaluate((img) => ({ src: img.getAttribute('src'), loaded: img.complete && img.naturalWidth > 0 }));

  const cases = [
    ['the picture is downloaded once into the avatar cache and shown from there', 'ok'],
    ['a host that answers 429 leaves no copy and is not asked again for the record', 429],
  ];
  for (const [name, answer] of cases) {
    test(name, async () => {
      const target = `/avatars/${answer}/u.png`;
      host.putFile(target.slice(1), PNG);
      await host.setRules({ [target]: answer === 429 ? { status: 429 } : { headers: { 'Content-Type': 'image/png' } } });
      const url = host.url(target);
      const backend = await startBackend(env);
      const context = await browser.newContext();
      await context.addInitScript({ content: withAvatar(url) });
      await fakeUserDatabase(context, []);
      try {
        const { page } = await openApp(browser, backend, '/App.html', { context });
        await page.getByTestId('user-menu').waitFor({ timeout: 15000 });
        const requests = async () => (await host.stats()).targets.filter((t) => t === target).length;
        if (answer === 'ok') {
          const file = join(avatarFolder(backend), 'github_e2e-user.png');
          assert.deepEqual(readFileSync(file), PNG);
          assert.deepEqual(readdirSync(avatarFolder(backend)), ['github_e2e-user.png']);
          assert.equal((await record(page)).avatarLocalPath, file);
          await page.waitForFunction(() => document.querySelector('[data-testid="user-menu"] img')?.naturalWidth > 0, null, { timeout: 10000 });
          const shown = await shownAvatar(page);
          assert.notEqual(shown.src, url);
        } else {
          assert.equal(existsSync(avatarFolder(backend)) ? readdirSync(avatarFolder(backend)).length : 0, 0);
          const stored = await record(page);
          assert.equal(stored.avatarRemoteDisabled, true);
          assert.equal(stored.avatarLocalPath ?? null, null);
        }
        // The next start of the main page (a new tab restores the session again) asks the host no more.
        const before = await requests();
        const again = await context.newPage();
        await again.goto(page.url());
        await again.getByTestId('user-menu').waitFor({ timeout: 15000 });
        assert.equal(await requests(), before);
        assert.ok(before >= 1);
      } finally {
        await context.close();
        await backend.stop();
      }
    });
  }
});
