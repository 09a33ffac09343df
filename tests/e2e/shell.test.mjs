// The front end in headless Chromium against the real back end: pages, policy, command calls,
// events and the transport's own checks.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { launchBrowser, openApp, startBackend } from './harness.mjs';

let backend;
let browser;

before(async () => {
  backend = await startBackend();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await backend?.stop();
});

function rawGet(path, headers) {
  const { hostname, port } = new URL(backend.origin);
  return new Promise((resolve, reject) => {
    const req = http.get({ hostname, port, path, headers }, (res) => {
      res.resume();
      resolve(res.statusCode);
    });
    req.on('error', reject);
  });
}

describe('main page', () => {
  test('loads the embedded page and answers its first command', async () => {
    const { page, context } = await openApp(browser, backend);
    await page.getByTestId('backend-status').filter({ hasText: 'Back end connected' }).waitFor({ timeout: 10000 });
    await context.close();
  });

  test('command calls: answers, unknown names and refused shell commands', async () => {
    const { page, context } = await openApp(browser, backend);
    const cases = [
      ['is_app_packaged', {}, { ok: true, value: true }],
      ['get_preview_ws_url', {}, { ok: true, value: 'ws://127.0.0.1:9877' }],
      ['close_window ', {}, { ok: false, value: 'Command close_window  not found' }],
      ['CLOSE_WINDOW', {}, { ok: false, value: 'Command CLOSE_WINDOW not found' }],
      ['close', {}, { ok: false, value: 'Command close not found' }],
      ['get_app_version', {}, { ok: false, value: 'Command get_app_version not found' }],
      ['plugin:process|restart', {}, { ok: false, value: 'Command plugin:process|restart not allowed by ACL' }],
      ['plugin:shell|execute', { program: 'ffmpeg' }, { ok: false, value: 'Command plugin:shell|execute not allowed by ACL' }],
      ['plugin:shell|spawn', { program: 'python3' }, { ok: false, value: 'Command plugin:shell|spawn not allowed by ACL' }],
      ['plugin:app|version', {}, { ok: true, value: '0.7.97' }],
      ['plugin:app|name', {}, { ok: true, value: 'tavro' }],
    ];
    const results = await page.evaluate(async (cases) => {
      const out = [];
      for (const [cmd, args] of cases) {
        try {
          out.push({ ok: true, value: await window.__TAVRO_SHELL_INTERNALS__.invoke(cmd, args) });
        } catch (e) {
          out.push({ ok: false, value: e });
        }
      }
      return out;
    }, cases);
    cases.forEach(([cmd, , expected], i) => assert.deepEqual(results[i], expected, `command ${JSON.stringify(cmd)}`));
    await context.close();
  });

  test('events reach every listener in emission order', async () => {
    const { page, context } = await openApp(browser, backend);
    const received = await page.evaluate(async () => {
      const shell = window.__TAVRO_SHELL__;
      const got = [];
      let listening;
      const done = new Promise((resolve) => {
        listening = shell.event.listen('e2e-seq', (e) => {
          got.push(e.payload);
          if (got.length === 100) resolve();
        });
      });
      await listening;
      await Promise.all(Array.from({ length: 100 }, (_, i) => shell.event.emit('e2e-seq', i)));
      await done;
      return got;
    });
    assert.deepEqual(received, Array.from({ length: 100 }, (_, i) => i));
    await context.close();
  });

  test('the page policy refuses inline script', async () => {
    const { page, context } = await openApp(browser, backend);
    const reported = page.waitForEvent('console', { predicate: (m) => m.text().includes('Content Security Policy'), timeout: 10000 });
    const ran = await page.evaluate(async () => {
      window.__inlineRan = false;
      // The policy's refusal is reported by this event, after which the script can no longer run.
      const refused = new Promise((resolve) => document.addEventListener('securitypolicyviolation', resolve, { once: true }));
      const s = document.createElement('script');
      s.textContent = 'window.__inlineRan = true';
      document.head.appendChild(s);
      await refused;
      return window.__inlineRan;
    });
    assert.equal(ran, false);
    await reported;
    await context.close();
  });

  test('window operations reach the window', async () => {
    const { page, context } = await openApp(browser, backend);
    await page.evaluate(() => window.__TAVRO_SHELL_INTERNALS__.invoke('minimize_window'));
    const state = await (await fetch(`${backend.origin}/__test/state?token=${backend.token}`)).json();
    assert.deepEqual(state.windows.at(-1), { op: 'minimize', label: 'main' });
    await context.close();
  });
});

describe('asset table over the transport', () => {
  const get = (path) => fetch(`${backend.origin}${path}${path.includes('?') ? '&' : '?'}token=${backend.token}`);

  test('lookup fallbacks', async () => {
    // Pages differ only in their fresh nonces.
    const page = async (path) => (await (await get(path)).text()).replace(/nonce="[^"]*"/g, 'nonce=""');
    const welcome = await page('/index.html');
    const app = await page('/App.html');
    assert.notEqual(welcome, app);
    for (const [path, body] of [['/', welcome], ['/App', app], ['/no/such/file', welcome], ['/App.html/', app]]) {
      assert.equal(await page(path), body, path);
    }
    const js = await get('/assets/app.js');
    assert.equal(js.headers.get('content-type'), 'text/javascript');
  });

  test('each page load gets a fresh style nonce that matches the page', async () => {
    const nonces = [];
    for (let i = 0; i < 2; i++) {
      const res = await get('/index.html');
      const body = await res.text();
      const csp = res.headers.get('content-security-policy');
      const inPage = body.match(/<style nonce="([^"]+)"/)[1];
      const styleSrc = csp.split('; ').find((d) => d.startsWith('style-src '));
      assert.ok(styleSrc.includes(`'nonce-${inPage}'`), styleSrc);
      assert.ok(!csp.split('; ').find((d) => d.startsWith('script-src ')).includes("'unsafe-inline'"));
      nonces.push(inPage);
    }
    assert.notEqual(nonces[0], nonces[1]);
  });
});

describe('transport checks', () => {
  test('requests without the token or from a foreign origin are refused', async () => {
    assert.equal(await rawGet('/App.html', {}), 403);
    assert.equal(await rawGet(`/App.html?token=${'0'.repeat(48)}`, {}), 403);
    assert.equal(await rawGet(`/App.html?token=${backend.token}`, { Origin: 'http://evil.example' }), 403);
    const upgrade = { Connection: 'Upgrade', Upgrade: 'websocket', 'Sec-WebSocket-Version': '13', 'Sec-WebSocket-Key': 'dGhlIHNhbXBsZSBub25jZQ==' };
    assert.equal(await rawGet(`/__ipc?token=${backend.token}`, { ...upgrade, Origin: 'http://evil.example' }), 403);
    assert.equal(await rawGet('/__ipc', upgrade), 403);
    assert.equal(await rawGet(`/App.html?token=${backend.token}`, { Host: 'evil.example' }), 403);
  });

  test('local files outside the asset scope are refused', async () => {
    const res = await fetch(`${backend.origin}/__asset/${encodeURIComponent('/etc/passwd')}?token=${backend.token}`);
    assert.equal(res.status, 403);
  });
});

describe('exit', () => {
  test('closing the main window ends the process cleanly', async () => {
    const own = await startBackend();
    const { page } = await openApp(browser, own);
    await page.getByTestId('backend-status').filter({ hasText: 'Back end connected' }).waitFor({ timeout: 10000 });
    page.evaluate(() => window.__TAVRO_SHELL_INTERNALS__.invoke('close_window')).catch(() => {});
    const { code } = await own.exited;
    assert.equal(code, 0);
    assert.match(own.output(), /Exit requested/);
    await own.stop();
  });
});
