// The front end in headless Chromium against the real back end: pages, policy, command calls,
// events and the transport's own checks.
import { after, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { existsSync } from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import { join } from 'node:path';
import { openApp, startBackend } from './harness.mjs';
import { backendSession } from './session.mjs';
import { freePort } from './ports.mjs';
import { until } from './until.mjs';

// A temporary folder of its own: no path of the shared one is the back end's.
const session = backendSession({ ownTemp: true });

function withTimeout(promise, ms, what) {
  let timer;
  return Promise.race([
    promise.finally(() => clearTimeout(timer)),
    new Promise((_, reject) => { timer = setTimeout(() => reject(new Error(what)), ms); }),
  ]);
}

// Resolves with everything the server sent once it closed the connection.
function untilClosed(socket) {
  return new Promise((resolve) => {
    let text = '';
    socket.on('data', (chunk) => { text += chunk; });
    socket.on('error', () => {});
    socket.on('close', () => resolve(text));
  });
}

// One masked text frame, as a client sends it.
function wsFrame(text) {
  const payload = Buffer.from(text);
  const mask = randomBytes(4);
  let head;
  if (payload.length < 126) {
    head = Buffer.from([0x81, 0x80 | payload.length]);
  } else if (payload.length < 65536) {
    head = Buffer.alloc(4);
    head[0] = 0x81;
    head[1] = 0x80 | 126;
    head.writeUInt16BE(payload.length, 2);
  } else {
    head = Buffer.alloc(10);
    head[0] = 0x81;
    head[1] = 0x80 | 127;
    head.writeBigUInt64BE(BigInt(payload.length), 2);
  }
  for (let i = 0; i < payload.length; i++) payload[i] ^= mask[i & 3];
  return Buffer.concat([head, mask, payload]);
}

function rawGet(path, headers) {
  const { hostname, port } = new URL(session.backend.origin);
  return new Promise((resolve, reject) => {
    const req = http.get({ hostname, port, path, headers }, (res) => {
      res.resume();
      resolve(res.statusCode);
    });
    req.on('error', reject);
  });
}

describe('main page', () => {
  // One page for the checks that only call commands and listen to events: none of them changes
  // what the next one sees.
  let shared = null;
  const mainPage = async () => {
    shared ??= await openApp(session.browser, session.backend);
    return shared.page;
  };
  after(() => shared?.context.close());

  test('loads the embedded page and answers its first command', async () => {
    const page = await mainPage();
    await page.getByTestId('backend-status').filter({ hasText: 'Back end connected' }).waitFor({ timeout: 10000 });
  });

  test('command calls: answers, unknown names and refused shell commands', async () => {
    const page = await mainPage();
    const cases = [
      ['is_app_packaged', {}, { ok: true, value: true }],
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
  });

  test('a number written -0 reaches the command as a float, 0 as an integer', async () => {
    const page = await mainPage();
    // Raw message texts: the page's own JSON writer turns -0 into 0.
    const answers = await page.evaluate(async (texts) => {
      const socket = new WebSocket(`ws://${location.host}/__ipc`);
      await new Promise((resolve, reject) => { socket.onopen = resolve; socket.onerror = reject; });
      const replies = new Map();
      const answered = new Promise((resolve, reject) => {
        socket.onmessage = (event) => {
          const reply = JSON.parse(event.data);
          if (reply.id !== undefined) replies.set(reply.id, reply);
          if (replies.size === texts.length) resolve();
        };
        setTimeout(() => reject(new Error(`${replies.size} of ${texts.length} calls answered`)), 10000);
      });
      texts.forEach((text) => socket.send(text));
      await answered;
      socket.close();
      return [...replies.values()].sort((a, b) => a.id - b.id);
    }, ['-0', '0'].map((edge, id) => JSON.stringify({ id, cmd: 'run_pass_resize', payload: {
      inputFile: join(session.backend.tempDir, 'in.mp4'), outputPath: join(session.backend.tempDir, 'out.mp4'), longestEdgePx: '@EDGE@' } })
      .replace('"@EDGE@"', edge)));
    assert.deepEqual(answers, [
      { id: 0, ok: false, error: 'invalid args `longestEdgePx` for command `run_pass_resize`: invalid type: floating point `-0.0`, expected u32' },
      { id: 1, ok: false, error: 'longest_edge_px must be at least 64' },
    ]);
  });

  test('a call the back end cannot read is answered under its id; a lone surrogate fails in the page', async () => {
    const page = await mainPage();
    const deep = `${'['.repeat(200)}${']'.repeat(200)}`;
    const answers = await page.evaluate(async (texts) => {
      const socket = new WebSocket(`ws://${location.host}/__ipc`);
      await new Promise((resolve, reject) => { socket.onopen = resolve; socket.onerror = reject; });
      const replies = [];
      const answered = new Promise((resolve, reject) => {
        socket.onmessage = (event) => {
          const reply = JSON.parse(event.data);
          if (reply.id !== undefined) replies.push(reply);
          if (replies.length === texts.length) resolve();
        };
        setTimeout(() => reject(new Error(`${replies.length} of ${texts.length} calls answered`)), 10000);
      });
      texts.forEach((text) => socket.send(text));
      await answered;
      socket.close();
      return replies.sort((a, b) => a.id - b.id);
    }, [`{"id":1,"cmd":"is_app_packaged","payload":{"a":"\\ud800"}}`, `{"id":2,"cmd":"is_app_packaged","payload":${deep}}`,
      // The id after the member the parser refuses.
      `{"payload":{"name":"\\ud800"},"id":3,"cmd":"is_app_packaged"}`, `{"payload":${deep},"cmd":"is_app_packaged","id":4}`]);
    const unreadable = 'invalid message: not well-formed JSON, or nested deeper than 128 levels';
    assert.deepEqual(answers, [1, 2, 3, 4].map((id) => ({ id, ok: false, error: unreadable })));

    // The page's own calls settle at once: one the page cannot send, one the back end cannot read.
    const settled = await page.evaluate(async (depth) => {
      const nested = (n) => (n === 0 ? 1 : [nested(n - 1)]);
      const call = (args) => Promise.race([
        window.__TAVRO_SHELL_INTERNALS__.invoke('is_app_packaged', args).then((v) => ({ ok: true, v }), (e) => ({ ok: false, e: String(e) })),
        new Promise((resolve) => setTimeout(() => resolve('never settled'), 5000)),
      ]);
      return [await call({ a: 'x\ud800' }), await call({ ['\udc00']: 1 }), await call({ a: nested(depth) }), await call({ a: '\ud83d\ude00' })];
    }, 200);
    assert.deepEqual(settled, [
      { ok: false, e: 'invalid call: its text holds a lone surrogate, which cannot be sent' },
      { ok: false, e: 'invalid call: its text holds a lone surrogate, which cannot be sent' },
      { ok: false, e: unreadable },
      { ok: true, v: true },
    ]);
  });

  test('the page can wait until every call it sent has its answer, answered or failed', async () => {
    const page = await mainPage();
    const order = await page.evaluate(async () => {
      const internals = window.__TAVRO_SHELL_INTERNALS__;
      const order = [];
      const calls = [internals.invoke('is_app_packaged'), internals.invoke('no_such_command'), internals.invoke('is_app_packaged', { a: 'x\ud800' })]
        .map((call, i) => call.then(() => order.push(`call ${i}`), () => order.push(`call ${i}`)));
      await internals.settled();
      order.push('settled');
      await Promise.all(calls);
      // None out: at once, before a timer of no delay.
      const first = await Promise.race([internals.settled().then(() => 'settled'), new Promise((resolve) => setTimeout(() => resolve('timer'), 0))]);
      order.push(first);
      return order;
    });
    assert.deepEqual(order.slice(3), ['settled', 'settled']);
    assert.deepEqual(order.slice(0, 3).sort(), ['call 0', 'call 1', 'call 2']);
  });

  test('file commands refuse a path with a control character and create nothing', async () => {
    const page = await mainPage();
    const dir = join(session.backend.home, 'data', 'com.tavro.app');
    const results = await page.evaluate(async (dir) => {
      const out = [];
      for (const [cmd, args] of [['plugin:fs|write_text_file', { path: `${dir}/n\u0000x.txt`, data: 'x' }], ['plugin:fs|mkdir', { path: `${dir}/n\u0000x` }],
        ['plugin:fs|write_text_file', { path: `${dir}/tab\tname.txt`, data: 'x' }]]) {
        try {
          out.push({ ok: true, value: await window.__TAVRO_SHELL_INTERNALS__.invoke(cmd, args) });
        } catch (e) {
          out.push({ ok: false, value: String(e) });
        }
      }
      return out;
    }, dir);
    assert.deepEqual(results, [
      { ok: false, value: 'invalid args `path` for command `plugin:fs|write_text_file`: a path or name must not contain control characters (found U+0000)' },
      { ok: false, value: 'invalid args `path` for command `plugin:fs|mkdir`: a path or name must not contain control characters (found U+0000)' },
      { ok: false, value: 'invalid args `path` for command `plugin:fs|write_text_file`: a path or name must not contain control characters (found U+0009)' },
    ]);
    assert.equal(existsSync(join(dir, 'n')), false);
    assert.equal(existsSync(join(dir, 'n.tmp-write')), false);
  });

  test('shell commands answer an argument of the wrong type with their own text', async () => {
    const page = await mainPage();
    const dir = join(session.backend.home, 'data', 'com.tavro.app');
    const cases = [
      ['plugin:dialog|ask', { title: 5, message: 'Go on?' }, { ok: false, value: 'invalid args `title` for command `plugin:dialog|ask`: invalid type: integer `5`, expected a string' }],
      ['plugin:dialog|confirm', { title: 'Tavro', message: null }, { ok: false, value: 'invalid args `message` for command `plugin:dialog|confirm`: invalid type: null, expected a string' }],
      ['plugin:dialog|message', { title: [1], message: 'Done' }, { ok: false, value: 'invalid args `title` for command `plugin:dialog|message`: invalid type: sequence, expected a string' }],
      ['plugin:dialog|ask', { title: null, message: 'Go on?' }, { ok: true, value: true }],
      ['plugin:fs|mkdir', { path: `${dir}/made`, recursive: 'yes' }, { ok: false, value: 'invalid args `recursive` for command `plugin:fs|mkdir`: invalid type: string "yes", expected a boolean' }],
      ['plugin:fs|remove', { path: `${dir}/made`, recursive: 1 }, { ok: false, value: 'invalid args `recursive` for command `plugin:fs|remove`: invalid type: integer `1`, expected a boolean' }],
    ];
    const results = await page.evaluate(async (cases) => {
      const out = [];
      for (const [cmd, args] of cases) {
        try {
          out.push({ ok: true, value: await window.__TAVRO_SHELL_INTERNALS__.invoke(cmd, args) });
        } catch (e) {
          out.push({ ok: false, value: String(e) });
        }
      }
      return out;
    }, cases);
    cases.forEach(([cmd, args, expected], i) => assert.deepEqual(results[i], expected, `${cmd} ${JSON.stringify(args)}`));
    assert.equal(existsSync(join(dir, 'made')), false);
  });

  test('events reach every listener in emission order', async () => {
    const page = await mainPage();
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
  });

  test('the page policy refuses inline script', async () => {
    const { page, context } = await openApp(session.browser, session.backend);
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

  test('the page policy applies only style elements that carry the page nonce, and the page is styled', async () => {
    const { page, context, messages } = await openApp(session.browser, session.backend);
    await page.locator('[data-testid="main-frame"]').waitFor({ timeout: 15000 });
    const seen = await page.evaluate(async () => {
      const probe = document.createElement('div');
      probe.id = 'style-probe';
      document.body.appendChild(probe);
      const refused = new Promise((resolve) => {
        document.addEventListener('securitypolicyviolation', (e) => resolve(e.effectiveDirective), { once: true });
        setTimeout(() => resolve('no refusal'), 5000);
      });
      const hostile = document.createElement('style');
      hostile.textContent = '#style-probe { width: 123px; } body { visibility: hidden; }';
      document.head.appendChild(hostile);
      const directive = await refused;
      const afterHostile = getComputedStyle(probe).width;
      // The same element with the nonce of the page's own style element is applied.
      const own = document.createElement('style');
      own.nonce = document.querySelector('style[nonce]').nonce;
      own.textContent = '#style-probe { width: 45px; }';
      document.head.appendChild(own);
      return {
        directive,
        afterHostile,
        afterOwn: getComputedStyle(probe).width,
        bodyVisibility: getComputedStyle(document.body).visibility,
        // Every other style element (the component library's own) was applied.
        unapplied: [...document.querySelectorAll('style')].filter((el) => el !== hostile && !el.sheet).length,
      };
    });
    assert.equal(seen.directive, 'style-src-elem');
    assert.notEqual(seen.afterHostile, '123px');
    assert.equal(seen.afterOwn, '45px');
    assert.equal(seen.bodyVisibility, 'visible');
    assert.equal(seen.unapplied, 0);
    // A dialog of the component library adds style elements of its own while it is open.
    await page.keyboard.press('Control+K');
    await page.getByRole('dialog').first().waitFor({ timeout: 10000 });
    assert.equal(await page.evaluate(() => [...document.querySelectorAll('style')].filter((el) => !el.sheet).length), 1);
    const refusedByPolicy = messages.filter((m) => /Content Security Policy|Refused to/.test(m));
    assert.equal(refusedByPolicy.length, 1, refusedByPolicy.join('\n'));
    await context.close();
  });

  test('the page policy refuses remote hosts that the settings do not name', async () => {
    const { page, context } = await openApp(session.browser, session.backend);
    await page.getByTestId('backend-status').filter({ hasText: 'Back end connected' }).waitFor({ timeout: 10000 });
    const violated = await page.evaluate(async () => {
      const seen = new Set();
      document.addEventListener('securitypolicyviolation', (e) => seen.add(`${e.effectiveDirective} ${new URL(e.blockedURI).protocol}`));
      fetch('https://evil.example/x').catch(() => {});
      try {
        new WebSocket('wss://evil.example/x');
      } catch {
        // refused at once
      }
      const img = new Image();
      img.src = 'https://evil.example/i.png';
      const video = document.createElement('video');
      video.src = 'https://evil.example/v.mp4';
      document.body.append(img, video);
      new FontFace('E2eRemote', 'url(https://evil.example/f.woff2)').load().catch(() => {});
      for (let i = 0; i < 50 && seen.size < 5; i++) await new Promise((r) => setTimeout(r, 100));
      img.remove();
      video.remove();
      return [...seen].sort();
    });
    assert.deepEqual(violated, ['connect-src https:', 'connect-src wss:', 'font-src https:', 'img-src https:', 'media-src https:']);
    await context.close();
  });

  test('window operations reach the window', async () => {
    const page = await mainPage();
    await page.evaluate(() => window.__TAVRO_SHELL_INTERNALS__.invoke('minimize_window'));
    const state = await (await fetch(`${session.backend.origin}/__test/state?token=${session.backend.token}`)).json();
    assert.deepEqual(state.windows.at(-1), { op: 'minimize', label: 'main' });
  });
});

describe('live preview socket', () => {
  test('the page gets the socket address with the run token; without it the socket refuses', async () => {
    const port = await freePort();
    const own = await startBackend({ TAVRO_PREVIEW_PORT: String(port) });
    try {
      const { page } = await openApp(session.browser, own);
      const url = await page.evaluate(() => window.__TAVRO_SHELL_INTERNALS__.invoke('get_preview_ws_url'));
      assert.match(url, new RegExp(`^ws://127\\.0\\.0\\.1:${port}/\\?token=[0-9a-f]{48}$`));
      const opened = await page.evaluate(async (addresses) => {
        const tryOpen = (address) => new Promise((resolve) => {
          const socket = new WebSocket(address);
          socket.onopen = () => { socket.close(); resolve(true); };
          socket.onerror = () => resolve(false);
        });
        const out = [];
        for (const address of addresses) out.push(await tryOpen(address));
        return out;
      }, [url, `ws://127.0.0.1:${port}/`, url.replace(/.$/, (c) => (c === '0' ? '1' : '0'))]);
      assert.deepEqual(opened, [true, false, false]);
    } finally {
      await own.stop();
    }
  });
});

describe('asset table over the transport', () => {
  const get = (path) => fetch(`${session.backend.origin}${path}${path.includes('?') ? '&' : '?'}token=${session.backend.token}`);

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
      const directive = (name) => csp.split('; ').find((d) => d.startsWith(`${name} `));
      assert.equal(directive('style-src'), `style-src 'self' 'nonce-${inPage}'`);
      assert.equal(directive('style-src-elem'), `style-src-elem 'self' 'nonce-${inPage}'`);
      assert.equal(directive('style-src-attr'), "style-src-attr 'unsafe-inline'");
      assert.ok(!csp.split('; ').find((d) => d.startsWith('script-src ')).includes("'unsafe-inline'"));
      nonces.push(inPage);
    }
    assert.notEqual(nonces[0], nonces[1]);
  });

  test('the served page policy connects only to what the application uses', async () => {
    for (const path of ['/index.html', '/App.html']) {
      const csp = (await get(path)).headers.get('content-security-policy');
      const connect = csp.split('; ').find((d) => d.startsWith('connect-src ')).split(' ').slice(1);
      // Its own origins, the loopback servers (this transport, live preview, integration) and the
      // remote hosts of the settings: no development server.
      assert.deepEqual(connect.filter((s) => /localhost|127\.0\.0\.1/.test(s)), ['http://ipc.localhost', 'http://127.0.0.1:*', 'ws://127.0.0.1:*'], path);
      assert.ok(connect.every((s) => !s.includes(':5173')), csp);
    }
  });
});

describe('transport checks', () => {
  test('requests without the token or from a foreign origin are refused', async () => {
    assert.equal(await rawGet('/App.html', {}), 403);
    assert.equal(await rawGet(`/App.html?token=${'0'.repeat(48)}`, {}), 403);
    assert.equal(await rawGet(`/App.html?token=${session.backend.token}`, { Origin: 'http://evil.example' }), 403);
    const upgrade = { Connection: 'Upgrade', Upgrade: 'websocket', 'Sec-WebSocket-Version': '13', 'Sec-WebSocket-Key': 'dGhlIHNhbXBsZSBub25jZQ==' };
    assert.equal(await rawGet(`/__ipc?token=${session.backend.token}`, { ...upgrade, Origin: 'http://evil.example' }), 403);
    assert.equal(await rawGet('/__ipc', upgrade), 403);
    assert.equal(await rawGet(`/App.html?token=${session.backend.token}`, { Host: 'evil.example' }), 403);
  });

  test('the session cookie is named for the port, is not the token, and counts only from the own page', async () => {
    const res = await fetch(`${session.backend.origin}/App.html?token=${session.backend.token}`);
    const setCookie = res.headers.get('set-cookie') ?? '';
    const port = new URL(session.backend.origin).port;
    assert.match(setCookie, new RegExp(`^tavro_shell_${port}=[0-9a-f]+; Path=/; HttpOnly; SameSite=Strict$`));
    const cookie = setCookie.split(';')[0];
    assert.ok(!cookie.includes(session.backend.token));
    assert.equal(await rawGet('/__test/state', { Cookie: cookie }), 403);
    assert.equal(await rawGet('/__test/state', { Cookie: cookie, 'Sec-Fetch-Site': 'same-site' }), 403);
    assert.equal(await rawGet('/__test/state', { Cookie: cookie, Origin: session.backend.origin }), 200);
    assert.equal(await rawGet('/__test/state', { Cookie: cookie, 'Sec-Fetch-Site': 'same-origin' }), 200);
    const upgrade = { Connection: 'Upgrade', Upgrade: 'websocket', 'Sec-WebSocket-Version': '13', 'Sec-WebSocket-Key': 'dGhlIHNhbXBsZSBub25jZQ==' };
    assert.equal(await rawGet('/__ipc', { ...upgrade, Cookie: cookie }), 403);
    assert.equal(await rawGet('/__ipc', { ...upgrade, Cookie: `tavro_shell_token=${session.backend.token}`, Origin: session.backend.origin }), 403);
  });

  test('a request without the token is refused before its body is read', async () => {
    const { port } = new URL(session.backend.origin);
    const socket = net.connect(Number(port), '127.0.0.1');
    socket.write(`POST /__test/dialogs HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nContent-Type: application/json\r\n` +
      `Content-Length: ${64 * 1024 * 1024}\r\n\r\n[`);
    const answer = await withTimeout(untilClosed(socket), 10000, 'no answer while the body was still owed');
    assert.match(answer, /^HTTP\/1\.1 403/);
  });

  test('connections that send nothing are closed within seconds and cannot keep others out', async () => {
    const own = await startBackend();
    try {
      const { port } = new URL(own.origin);
      const idle = [];
      for (let i = 0; i < 80; i++) {
        const socket = net.connect(Number(port), '127.0.0.1');
        await new Promise((resolve, reject) => socket.once('connect', resolve).once('error', reject));
        idle.push(untilClosed(socket));
      }
      const res = await withTimeout(fetch(`${own.origin}/__test/state?token=${own.token}`), 10000, 'the request got no answer');
      assert.equal(res.status, 200);
      await withTimeout(Promise.all(idle), 15000, 'idle connections stayed open');
    } finally {
      await own.stop();
    }
  });

  test('a page connection that does not read its messages is closed once too much waits for it', async () => {
    const own = await startBackend();
    try {
      const { port } = new URL(own.origin);
      const socket = net.connect(Number(port), '127.0.0.1');
      await new Promise((resolve, reject) => socket.once('connect', resolve).once('error', reject));
      socket.write(`GET /__ipc?token=${own.token} HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nConnection: Upgrade\r\n` +
        'Upgrade: websocket\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n');
      await new Promise((resolve) => {
        let head = '';
        const onData = (chunk) => {
          head += chunk;
          if (head.includes('\r\n\r\n')) {
            socket.off('data', onData);
            socket.pause();
            resolve();
          }
        };
        socket.on('data', onData);
      });
      assert.equal(socket.isPaused(), true);
      const failed = new Promise((resolve) => {
        socket.on('error', resolve);
        socket.on('close', resolve);
      });
      const big = 'x'.repeat(1 << 20);
      let id = 0;
      let done = false;
      failed.then(() => { done = true; });
      // Each emit comes back to this connection as an event of 1 MiB that it never reads.
      const pump = (async () => {
        while (!done && id < 400) {
          const frame = wsFrame(JSON.stringify({ id: ++id, cmd: 'plugin:event|emit', payload: { event: 'e2e-flood', payload: big } }));
          if (!socket.write(frame)) await Promise.race([new Promise((r) => socket.once('drain', r)), failed]);
        }
      })();
      await withTimeout(failed, 30000, 'the connection stayed open');
      await pump;
      const said = /closing a page connection that does not read its messages/;
      await until('the closing line', () => said.test(own.output()), 5000, { every: 100 }).catch(() => {});
      assert.match(own.output(), said);
    } finally {
      await own.stop();
    }
  });

  test('local files outside the asset scope are refused', async () => {
    const res = await fetch(`${session.backend.origin}/__asset/${encodeURIComponent('/etc/passwd')}?token=${session.backend.token}`);
    assert.equal(res.status, 403);
  });
});

describe('exit', () => {
  const tokenFile = (own) => join(own.home, 'data', 'com.tavro.app', 'integration-token');

  async function waitForFile(path) {
    return until(path, () => existsSync(path), 10000, { every: 100 }).catch(() => false);
  }

  async function endsWithoutTokenFile(how) {
    const own = await startBackend();
    try {
      assert.ok(await waitForFile(tokenFile(own)), 'the token file is written at start');
      if (how === 'SIGTERM') {
        own.child.kill('SIGTERM');
      } else {
        const { page } = await openApp(session.browser, own);
        await page.getByTestId('backend-status').filter({ hasText: 'Back end connected' }).waitFor({ timeout: 10000 });
        page.evaluate(() => window.__TAVRO_SHELL_INTERNALS__.invoke('close_window')).catch(() => {});
      }
      const { code, signal } = await own.exited;
      assert.deepEqual({ code, signal }, { code: 0, signal: null });
      assert.equal(existsSync(tokenFile(own)), false, 'the token file is gone');
    } finally {
      await own.stop();
    }
  }

  test('closing the window removes the integration token file', () => endsWithoutTokenFile('close_window'));

  // Needs SIGTERM blocked in every thread of the process, so that the signal takes the exit path.
  test('SIGTERM removes the integration token file',
    () => endsWithoutTokenFile('SIGTERM'));

  test('closing the main window ends the process cleanly', async () => {
    const own = await startBackend();
    const { page } = await openApp(session.browser, own);
    await page.getByTestId('backend-status').filter({ hasText: 'Back end connected' }).waitFor({ timeout: 10000 });
    page.evaluate(() => window.__TAVRO_SHELL_INTERNALS__.invoke('close_window')).catch(() => {});
    const { code } = await own.exited;
    assert.equal(code, 0);
    assert.match(own.output(), /Exit requested/);
    await own.stop();
  });
});
