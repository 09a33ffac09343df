// The application's processes from the outside: a job's children (VSPipe with a program of its
// own, and FFmpeg) against a killed application, the termination signals, the stop request's
// report, a second start on the same profile, and what a killed run leaves on disk. Each test runs
// the real binary and reads /proc. What an exit mid-job leaves of the output: exit_resume.test.mjs.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, utimesSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { startHttpsHost } from '../support/https_host.mjs';
import { ownChild, stopChild } from '../support/stop_child.mjs';
import { launchBrowser, openApp, pickInDialog, startBackend, TAVRO_BIN, userFolder } from './harness.mjs';
import { installStandinRuntime, makeClip } from './road.mjs';
import { cacheDir, dataDir, descendants, list, midJob, running, sleep, stat, until } from './process_watch.mjs';

let browser;

before(async () => {
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
});

describe('a job\'s children', () => {
  test('die with a killed application; the next start ends what they started, and only that', async () => {
    // VSPipe stops writing mid-way, so nothing but the application's end can end it.
    const { road, context, children } = await midJob(browser, { hang_after_frames: 3 });
    const home = road.backend.home;
    // A process of another program, named in a ledger of a run that is gone but under another start
    // time: it is not that run's child.
    const stranger = spawn('sleep', ['60'], { stdio: 'ignore' });
    const strangerStat = await until('the stranger', () => stat(stranger.pid));
    writeFileSync(join(cacheDir(home), 'runs', '999999999-1.children'), `${stranger.pid} ${Number(strangerStat.start) + 7}\n`);
    try {
      road.backend.child.kill('SIGKILL');
      await road.backend.exited;
      await until('VSPipe and FFmpeg to end with the application', () => !running(children.vspipe) && !running(children.ffmpeg), 5000);
      assert.ok(running(children.grandchild), 'the program VSPipe started is an orphan now');

      const again = await startBackend({}, { home });
      try {
        await until('the orphan to be ended by the next start', () => !running(children.grandchild), 10000);
        assert.ok(running(strangerStat), 'a process the dead run did not start keeps running');
        const runs = list(join(cacheDir(home), 'runs'));
        assert.deepEqual(runs.filter((n) => !n.startsWith(`${again.child.pid}-`)), []);
        assert.deepEqual(list(cacheDir(home)).filter((n) => /^tmp_.*\.json$/.test(n)), []);
      } finally {
        await again.stop();
      }
    } finally {
      stranger.kill('SIGKILL');
      await context.close().catch(() => {});
      await road.stop();
    }
  });

  for (const sig of ['SIGTERM', 'SIGINT', 'SIGHUP', 'SIGQUIT']) {
    test(`${sig} mid-job takes the exit path: no token file, parameter file, ledger or child is left`, async () => {
      const { road, context, children } = await midJob(browser);
      const { home, child } = road.backend;
      try {
        const token = join(dataDir(home), 'integration-token');
        assert.ok(existsSync(token));
        assert.ok(list(cacheDir(home)).some((n) => /^tmp_.*\.json$/.test(n)), 'the job has its parameter file');
        assert.ok(list(join(cacheDir(home), 'runs')).some((n) => n.startsWith(`${child.pid}-`)), 'the run has its ledger');
        child.kill(sig);
        const { code, signal } = await road.backend.exited;
        assert.deepEqual({ code, signal }, { code: 0, signal: null }, road.backend.output());
        assert.equal(existsSync(token), false);
        assert.deepEqual(list(cacheDir(home)).filter((n) => /^tmp_.*\.json$/.test(n)), []);
        assert.deepEqual(list(join(cacheDir(home), 'runs')).filter((n) => n.startsWith(`${child.pid}-`)), []);
        await until('every child to be gone', () => Object.values(children).every((p) => !running(p)), 5000);
      } finally {
        await context.close().catch(() => {});
        await road.stop();
      }
    });
  }

  test('a stop request reports the processes it ended', async () => {
    const { road, page, context, events } = await midJob(browser);
    try {
      await page.getByTestId('processing-running').getByRole('button', { name: 'Stop' }).click();
      await page.getByRole('dialog').getByRole('button', { name: 'Stop' }).click();
      const stopped = await until('queue-processing-stopped', () => events.find((e) => e.event === 'queue-processing-stopped'), 30000);
      assert.match(stopped.payload, /^Killed [1-9]\d* app-owned process\(es\) \(skipped \d+ non-child match\(es\)\)/);
      // Each ended process is named on standard error, not standard output.
      const named = await until('the stop\'s lines', () => road.backend.stderr().match(/^\[Process\] Killed \S+ process \(PID: \d+\)$/m), 5000);
      assert.equal(road.backend.stdout().includes(named[0]), false);
    } finally {
      await context.close().catch(() => {});
      await road.stop();
    }
  });
});

describe('one profile', () => {
  test('a second start is refused and leaves the running one\'s files alone', async () => {
    const first = await startBackend();
    try {
      const token = join(dataDir(first.home), 'integration-token');
      await until('the token file', () => existsSync(token));
      const written = readFileSync(token, 'utf8');
      const second = await startBackend({}, { home: first.home }).then(
        () => assert.fail('the second start ran'),
        (e) => e.message,
      );
      assert.match(second, /tavro exited with 1:[\s\S]*Tavro is already running with this profile/);
      assert.equal(readFileSync(token, 'utf8'), written);
      const res = await fetch(`${first.origin}/App.html?token=${first.token}`);
      assert.equal(res.status, 200);
      // The command line still runs beside the window.
      execFileSync(TAVRO_BIN, ['deps', 'installed'], { env: { ...process.env, HOME: first.home, XDG_DATA_HOME: join(first.home, 'data') }, stdio: 'ignore' });
    } finally {
      await first.stop();
    }
  });
});

describe('a second profile', () => {
  test('whose integration port is taken writes no token file and removes a stale one', async () => {
    const first = await startBackend();
    const second = mkdtempSync(join(tmpdir(), 'tavro-e2e-'));
    let backend;
    try {
      const firstToken = join(dataDir(first.home), 'integration-token');
      await until('the first profile\'s token file', () => existsSync(firstToken));
      const port = /Integration server started on port (\d+)/.exec(await until('the first service', () => first.output().match(/Integration server started on port \d+/)?.[0]))[1];
      mkdirSync(dataDir(second), { recursive: true });
      writeFileSync(join(dataDir(second), 'integration-token'), 'left by an earlier run');
      backend = await startBackend({ TAVRO_INTEGRATION_PORT: port }, { home: second });
      await until('the failed start', () => backend.output().includes('Integration server failed to start (non-fatal): Failed to bind to'));
      assert.equal(existsSync(join(dataDir(second), 'integration-token')), false);
      assert.ok(existsSync(firstToken));
    } finally {
      await backend?.stop();
      rmSync(second, { recursive: true, force: true });
      await first.stop();
    }
  });
});

// The real window on a virtual display of its own, seen from the outside with the X tools.
describe('one window per profile', () => {
  let xvfb;
  let xvfbExited;
  let display;

  before(async () => {
    // No reset when its last client leaves: a window started while the server resets finds no
    // display.
    xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x800x24', '-nolisten', 'tcp', '-noreset'], { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] });
    xvfbExited = ownChild(xvfb);
    let told = '';
    xvfb.stdio[3].on('data', (chunk) => { told += chunk; });
    display = `:${await until('the virtual display', () => told.match(/^(\d+)\n/)?.[1], 10000)}`;
    // A display just named may not take clients yet under load: the tests start once it answers.
    await until('the virtual display to answer', () => {
      try {
        x('xwininfo', ['-root']);
        return true;
      } catch {
        return false;
      }
    }, 10000);
  });

  after(async () => {
    if (xvfb) await stopChild(xvfb, xvfbExited, { graceMs: 5000, name: 'Xvfb' });
  });

  const x = (tool, args) => execFileSync(tool, args, { env: { ...process.env, DISPLAY: display }, encoding: 'utf8' });
  // The display's mapped top-level windows from the bottom of the stack to its top (xwininfo lists
  // the top first), as { id, name }.
  const stack = () => x('xwininfo', ['-root', '-children']).split('\n')
    .map((l) => l.match(/^\s+(0x[0-9a-f]+) (?:"([^"]*)"|\(has no name\))/))
    .filter((m) => {
      try {
        return m && /Map State: IsViewable/.test(x('xwininfo', ['-id', m[1]]));
      } catch {
        return false; // gone meanwhile
      }
    })
    .map((m) => ({ id: m[1], name: m[2] ?? '' }))
    .reverse();
  const windowsOf = (pid) => {
    try {
      return x('xdotool', ['search', '--onlyvisible', '--pid', String(pid)]).trim().split('\n').filter(Boolean).map((d) => `0x${Number(d).toString(16)}`);
    } catch {
      return []; // none yet: xdotool then exits with 1
    }
  };

  // A window start on the profile in `home`, on ports the system picks; its standard streams are kept.
  async function startWindow(home) {
    const ports = { TAVRO_INTEGRATION_PORT: '0', TAVRO_PREVIEW_PORT: '0' };
    const env = { ...process.env, ...ports, DISPLAY: display, HOME: home, XDG_DATA_HOME: join(home, 'data'), XDG_CONFIG_HOME: join(home, 'config') };
    delete env.TAVRO_SHELL;
    const child = spawn(TAVRO_BIN, [], {
      env,
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    const exited = ownChild(child);
    let output = '';
    child.stdout.on('data', (c) => { output += c; });
    child.stderr.on('data', (c) => { output += c; });
    // A start that is turned away has no children to hold its streams open: once they close, all it
    // printed has been read (at its exit some of it may still be in the pipes).
    const closed = new Promise((resolve) => child.once('close', (code, signal) => resolve({ code, signal })));
    return { child, exited, closed, output: () => output };
  }
  const door = (home) => join(dataDir(home), 'instance.sock');
  // WebKit's processes of a running window (its web and network processes).
  const webkitOf = (w) => descendants(w.child.pid);
  // WebKit's processes outlive a window that ended, for a moment or, seen once, for seconds, and
  // write their caches into the profile meanwhile: the profile goes once they have ended. One still
  // running after 30 s is killed and named.
  async function removeProfile(home, webkit = []) {
    await until('WebKit\'s processes to end', () => !webkit.some(running), 30000, { every: 100 }).catch(() => {});
    const left = webkit.filter(running);
    for (const p of left) {
      try {
        process.kill(p.pid, 'SIGKILL');
      } catch {
        // gone meanwhile
      }
    }
    rmSync(home, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
    if (left.length) throw new Error(`WebKit processes outlived their window by 30 s and were killed: ${left.map((p) => p.pid).join(', ')}`);
  }
  const log = (home) => (existsSync(join(home, 'data', 'tavro', 'logs', 'tavro.log')) ? readFileSync(join(home, 'data', 'tavro', 'logs', 'tavro.log'), 'utf8') : '');

  // A window on a fresh profile, up with its door open and its window mapped.
  async function firstWindow(home) {
    const first = await startWindow(home);
    // The integration server writes its token once it listens, which on a busy machine can come
    // after the window and the door.
    const up = { window: false, door: false, setUp: false, token: false };
    try {
      await until('the first window, its door and its integration token', () => {
        Object.assign(up, {
          window: windowsOf(first.child.pid).length > 0, door: existsSync(door(home)), setUp: /Setup complete/.test(log(home)),
          token: existsSync(join(dataDir(home), 'integration-token')),
        });
        return up.window && up.door && up.setUp && up.token;
      }, 30000);
    } catch (error) {
      // What was there and what the window said, for a start that did not come up.
      first.child.kill('SIGKILL');
      throw new Error(`${error.message}: ${JSON.stringify(up)}, exit ${first.child.exitCode}\n${first.output()}\n${log(home)}`);
    }
    return first;
  }

  test('a second window start brings the running window forward and leaves it and its files alone', async () => {
    const home = mkdtempSync(join(tmpdir(), 'tavro-e2e-window-'));
    const first = await firstWindow(home);
    const webkit = webkitOf(first);
    let cover;
    try {
      const [main] = windowsOf(first.child.pid);
      assert.equal(statSync(door(home)).mode & 0o777, 0o600);
      const token = readFileSync(join(dataDir(home), 'integration-token'), 'utf8');
      // Another program's window over it.
      cover = spawn('xmessage', ['covering the window'], { env: { ...process.env, DISPLAY: display }, stdio: 'ignore' });
      await until('the covering window on top', () => stack().at(-1)?.name === 'xmessage');

      const second = await startWindow(home);
      const { code } = await second.closed;
      assert.equal(code, 1, second.output());
      assert.match(second.output(), /Tavro is already running with this profile \(.*\); only one window runs per profile\.\nIts window has been brought forward\./);
      await until('the window raised over the other', () => stack().at(-1)?.id === main, 5000);
      assert.equal(`0x${Number(x('xdotool', ['getwindowfocus']).trim()).toString(16)}`, main, 'the window has the input focus');
      assert.match(log(home), /Another start on this profile asked for the window: bringing it forward/);

      assert.equal(first.child.exitCode, null, 'the first window runs on');
      assert.equal(readFileSync(join(dataDir(home), 'integration-token'), 'utf8'), token);
      assert.ok(existsSync(door(home)));
      assert.deepEqual(await stopChild(first.child, first.exited, { graceMs: 15000, name: 'the first window' }), { code: 0, signal: null });
      assert.equal(existsSync(door(home)), false, 'the exit path removes the door');
    } finally {
      cover?.kill('SIGKILL');
      if (first.child.exitCode === null) first.child.kill('SIGKILL');
      await removeProfile(home, webkit);
    }
  });

  test('when the running window does not answer, a second start says so in a dialog and exits 1', async () => {
    const home = mkdtempSync(join(tmpdir(), 'tavro-e2e-window-'));
    const first = await firstWindow(home);
    const webkit = webkitOf(first);
    try {
      const token = readFileSync(join(dataDir(home), 'integration-token'), 'utf8');
      first.child.kill('SIGSTOP');
      const second = await startWindow(home);
      const dialog = await until('the dialog', () => windowsOf(second.child.pid)[0], 20000);
      assert.match(x('xwininfo', ['-id', dialog]), /"Tavro"/);
      assert.match(second.output(), /Its window did not answer the request to come forward\./);
      x('xdotool', ['windowfocus', '--sync', dialog]);
      x('xdotool', ['key', 'Return']);
      assert.deepEqual(await second.exited, { code: 1, signal: null });

      first.child.kill('SIGCONT');
      assert.equal(first.child.exitCode, null, 'the first window runs on');
      assert.equal(readFileSync(join(dataDir(home), 'integration-token'), 'utf8'), token);
      assert.ok(existsSync(door(home)));
    } finally {
      first.child.kill('SIGCONT');
      await stopChild(first.child, first.exited, { graceMs: 15000, name: 'the first window' });
      await removeProfile(home, webkit);
    }
  });

  test('the door of a window killed outright does not hold up the next start, which opens its own', async () => {
    const home = mkdtempSync(join(tmpdir(), 'tavro-e2e-window-'));
    const killed = await firstWindow(home);
    const webkit = webkitOf(killed);
    let next;
    try {
      killed.child.kill('SIGKILL');
      await killed.exited;
      assert.ok(existsSync(door(home)), 'a killed window leaves its door behind');
      next = await startWindow(home);
      await until('the next window', () => windowsOf(next.child.pid).length > 0 && log(home).match(/Setup complete/g).length === 2, 30000);
      webkit.push(...webkitOf(next));
      // A door nobody listens on would refuse the request: the one that answers is the next window's.
      const third = await startWindow(home);
      assert.equal((await third.closed).code, 1);
      assert.match(third.output(), /Its window has been brought forward\./);
      await until('the request in the next window\'s log', () => /asked for the window/.test(log(home)), 5000);
      assert.equal(next.child.exitCode, null);
    } finally {
      if (next) await stopChild(next.child, next.exited, { graceMs: 15000, name: 'the next window' });
      await removeProfile(home, webkit);
    }
  });
});

describe('a killed run\'s files', () => {
  test('another run still running keeps its ledgers and the files they list at a start, however old', async () => {
    // The other run: a live process, as a long job of the command line beside the window would be.
    const other = spawn('sleep', ['60'], { stdio: 'ignore' });
    const home = mkdtempSync(join(tmpdir(), 'tavro-e2e-other-run-'));
    try {
      const { start } = await until('the other run', () => stat(other.pid));
      const cache = cacheDir(home);
      const files = {
        [join(cache, 'runs', `${other.pid}-${start}`)]: 'tmp_long.json\nstudio/run-1\n',
        [join(cache, 'runs', `${other.pid}-${start}.children`)]: `${other.pid} ${start}\n`,
        [join(cache, 'tmp_long.json')]: '{}',
        [join(cache, 'studio', 'run-1', 'segment_0_input.mp4')]: 'x',
      };
      const threeDaysAgo = new Date(Date.now() - 3 * 86400e3);
      for (const [file, text] of Object.entries(files)) {
        mkdirSync(join(file, '..'), { recursive: true });
        writeFileSync(file, text);
        utimesSync(file, threeDaysAgo, threeDaysAgo);
      }
      const backend = await startBackend({}, { home });
      try {
        for (const [file, text] of Object.entries(files)) assert.equal(existsSync(file) && readFileSync(file, 'utf8'), text, file);
        assert.ok(running(stat(other.pid)));
      } finally {
        await backend.stop();
      }
    } finally {
      other.kill('SIGKILL');
      rmSync(home, { recursive: true, force: true });
    }
  });


  test('a studio run\'s segment inputs and a download\'s partial file are removed by the next start', async () => {
    const host = await startHttpsHost();
    const work = mkdtempSync(join(tmpdir(), 'tavro-e2e-killed-'));
    mkdirSync(join(work, 'src', 'inference'), { recursive: true });
    const backend = await startBackend({ TAVRO_CA_BUNDLE: host.caFile }, { cwd: work, ownTemp: true });
    const { home } = backend;
    try {
      installStandinRuntime(backend);
      writeFileSync(join(work, 'src', 'inference', 'color_fix.py'), JSON.stringify({ width: 64, height: 36, fps: '25/1', frames: 15, frame_delay_ms: 2000 }));
      const clip = join(userFolder(backend), 'clip.mp4');
      makeClip(clip, 2);
      mkdirSync(join(host.root, 'slow'), { recursive: true });
      writeFileSync(join(host.root, 'slow', 'big.bin'), Buffer.alloc(4 << 20, 7));
      await host.setRules({ '/slow/*': { chunked: true, chunkSize: 16384, chunkDelayMs: 200 } });

      const { page } = await openApp(browser, backend, '/App.html');
      await pickInDialog(backend, page, clip);
      const downloads = join(dataDir(home), 'downloads');
      page.evaluate(({ url, dest }) => window.__TAVRO_SHELL_INTERNALS__.invoke('r2_stream_get_presigned', { params: { download_url: url, dest_path: dest } }),
        { url: host.url('/slow/big.bin?X-Amz-Signature=abc'), dest: join(downloads, 'big.bin') }).catch(() => {});
      const plan = {
        version: 1,
        projectId: 'proj-e2e',
        segments: [{
          id: 's1',
          source: { clipPath: clip, originalIndex: 0, startTime: 0, endTime: 0.6 },
          timeline: { start: 0, end: 0.6, trackId: 'v1', trackOrder: 0 },
          resolvedEffects: [{ id: 'fx-1', order: 0, step: { type: 'color_fix', customPluginParams: { wavelet_levels: 3 } } }],
        }],
      };
      page.evaluate((request) => window.__TAVRO_SHELL_INTERNALS__.invoke('run_studio_plan', { request }),
        { plan, runId: 'e2e-killed', outputDir: userFolder(backend) }).catch(() => {});

      const studio = join(cacheDir(home), 'studio');
      const run = await until('the segment input', () => list(studio).find((r) => list(join(studio, r)).some((n) => /^segment_.*_input\.mp4$/.test(n))));
      await until('the partial download', () => list(downloads).some((n) => /^\.r2-download-.*\.tmp$/.test(n)));
      backend.child.kill('SIGKILL');
      await backend.exited;
      assert.ok(existsSync(join(studio, run)));

      const again = await startBackend({}, { home, cwd: work });
      try {
        assert.deepEqual(list(studio), []);
        assert.deepEqual(list(downloads), []);
      } finally {
        await again.stop();
      }
    } finally {
      if (backend.child.exitCode === null && backend.child.signalCode === null) await backend.stop();
      await host.stop();
      rmSync(work, { recursive: true, force: true });
    }
  });
});
