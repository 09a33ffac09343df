// Command round trips through the loopback test transport and start-up, each beside a baseline
// measured in the same run over interleaved rounds (scripts/bench pins both sides to the same cores):
//   round-trip latency and throughput   vs a bare Beast WebSocket echo server, with the client and
//                                       the server placed alike for both sides: on one CPU, and on
//                                       two separate CPUs (left to the scheduler, where the two
//                                       share a CPU in some rounds and not in others, the rounds of
//                                       both sides scatter by a factor of five)
//   test transport to its ready line    vs the echo server to its ready line
//   `tavro --help` to its exit          vs the echo server to its ready line
//   `tavro system info` to its exit     vs the echo server to its ready line (the headless command line)
//   window to its first answer          vs the smallest WebKitGTK window that posts one message: at
//                                       document start, and after the page's scripts have run
//   start-up JavaScript of the main page beside the figure of the build that loaded every page's
//                                       libraries at start (the page's entry and what it imports, and
//                                       with the start screens' scripts that the entry requests)
// TAVRO_BENCH_ONLY=window runs the window's figures alone, TAVRO_BENCH_ONLY=round-trips the round trips.
// Usage: node bench/transport_bench.mjs build/default/tavro
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, readFileSync, statSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { gzipSync } from 'node:zlib';
import { performance } from 'node:perf_hooks';
import WebSocket from 'ws';
import { groupGone, interleave, row, startProcess, tempHome } from './lib/rounds.mjs';

const tavro = process.argv[2];
const buildDir = dirname(tavro);
const echoBin = join(buildDir, 'bench', 'bench_ws_echo');
const minimalBin = join(buildDir, 'bench', 'bench_minimal_webkit');
const ROUNDS = Number(process.env.TAVRO_BENCH_ROUNDS ?? 7);
// A window start spreads over tens of milliseconds from round to round (three processes and the X
// server on two CPUs), so its medians take more rounds to settle.
const WINDOW_ROUNDS = Number(process.env.TAVRO_BENCH_WINDOW_ROUNDS ?? process.env.TAVRO_BENCH_ROUNDS ?? 21);
const CALLS = 2000;
const BURST = 20000;
const WINDOW = 64;

function connect(url, headers = {}) {
  return new Promise((resolve, reject) => {
    const ws = new WebSocket(url, { headers });
    ws.once('open', () => resolve(ws));
    ws.once('error', reject);
  });
}

// Sends messages made by `make(i)` with at most `window` in flight; resolves with the seconds taken.
function pump(ws, count, window, make) {
  return new Promise((resolve) => {
    let sent = 0;
    let received = 0;
    const t0 = performance.now();
    ws.on('message', () => {
      received++;
      if (received === count) {
        ws.removeAllListeners('message');
        resolve((performance.now() - t0) / 1000);
      } else if (sent < count) {
        ws.send(make(sent++));
      }
    });
    while (sent < Math.min(window, count)) ws.send(make(sent++));
  });
}

const command = (i) => JSON.stringify({ id: i, cmd: 'is_app_packaged', payload: {} });

// The CPUs this process may run on, from its affinity list ("0-1", "0,2,5-7").
function allowedCpus() {
  const list = readFileSync('/proc/self/status', 'utf8').match(/^Cpus_allowed_list:\s*(\S+)/m)[1];
  return list.split(',').flatMap((part) => {
    const [a, b = a] = part.split('-').map(Number);
    return Array.from({ length: b - a + 1 }, (_, i) => String(a + i));
  });
}

// Every thread of this process onto `cpus`.
function pinSelf(cpus) {
  execFileSync('taskset', ['-a', '-p', '-c', cpus, String(process.pid)], { stdio: 'ignore' });
}

// Servers of the round-trip figures start through taskset on this CPU list.
let serverCpus = null;
const pinned = (bin) => (serverCpus ? ['taskset', ['-c', serverCpus, bin]] : [bin, []]);

async function startTavro() {
  const home = tempHome();
  const [bin, args] = pinned(tavro);
  const t = startProcess(bin, args, { ...home.env, TAVRO_SHELL: 'http' }, /TAVRO_SHELL_READY (\S+)/);
  const url = new URL((await t.ready).match[1]);
  const ws = await connect(`ws://${url.host}/__ipc?token=${url.searchParams.get('token')}`, { Origin: url.origin });
  return {
    ws,
    async stop() {
      ws.close();
      await t.stop();
      home.remove();
    },
  };
}

async function startEcho() {
  const [bin, args] = pinned(echoBin);
  const e = startProcess(bin, args, {}, /ECHO_READY (\S+)/);
  const ws = await connect((await e.ready).match[1]);
  return {
    ws,
    async stop() {
      ws.close();
      await e.stop();
    },
  };
}

async function roundTrips() {
  const ours = await startTavro();
  const base = await startEcho();
  // Warm both sides up before measuring.
  await pump(ours.ws, 200, 1, command);
  await pump(base.ws, 200, 1, command);
  const latency = await interleave(
    ROUNDS,
    async () => ((await pump(ours.ws, CALLS, 1, command)) / CALLS) * 1e6,
    async () => ((await pump(base.ws, CALLS, 1, command)) / CALLS) * 1e6,
  );
  const rate = await interleave(
    ROUNDS,
    async () => BURST / (await pump(ours.ws, BURST, WINDOW, command)),
    async () => BURST / (await pump(base.ws, BURST, WINDOW, command)),
  );
  await ours.stop();
  await base.stop();
  return { latency, rate };
}

async function echoStart() {
  const e = startProcess(echoBin, [], {}, /ECHO_READY (\S+)/);
  const { ms } = await e.ready;
  await e.stop();
  return ms;
}

async function transportStart() {
  const home = tempHome();
  const t = startProcess(tavro, [], { ...home.env, TAVRO_SHELL: 'http' }, /TAVRO_SHELL_READY (\S+)/);
  const { ms } = await t.ready;
  await t.stop();
  home.remove();
  return ms;
}

function commandLineExit(...args) {
  return async () => {
    const home = tempHome();
    const t = startProcess(tavro, args, home.env, null);
    const { code, ms } = await t.exited;
    home.remove();
    if (code !== 0) throw new Error(`tavro ${args.join(' ')} exited with ${code}:\n${t.output()}`);
    return ms;
  };
}

// The real window against the smallest WebKitGTK window, two figures from the same rounds: the
// window's first reply, to a command its page sends at document start (the window, its web process
// and the command path, as the baseline's one inline script and its native handler), and the
// page's first answer to the self-check that runs once the page's own scripts have been evaluated.
// The baseline does less than the window must: its page comes from memory (no request through a
// custom scheme answered on the main thread) and paints nothing worth a frame before its message,
// while the window's main thread paints the page's first frame around the time the page's scripts
// end, on the same two CPUs as the web process and the X server.
async function windowStartup() {
  const display = `:${150 + Math.floor(Math.random() * 50)}`;
  const xvfb = spawn('Xvfb', [display, '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'], { stdio: 'ignore' });
  await new Promise((r) => setTimeout(r, 1000));
  const atDocumentStart = [];
  try {
    const times = await interleave(
      WINDOW_ROUNDS,
      async () => {
        const home = tempHome();
        const t0 = performance.now();
        const t = startProcess(tavro, [], { ...home.env, DISPLAY: display, TAVRO_SMOKE_TEST: '1' }, /TAVRO_SMOKE_FIRST_ANSWER/, {
          detached: true,
        });
        let probe = null;
        t.child.stdout.on('data', () => {
          if (probe === null && t.output().includes('TAVRO_SMOKE_FIRST_REPLY')) probe = performance.now() - t0;
        });
        const { ms } = await t.ready;
        await t.stop();
        await groupGone(t.child.pid);
        home.remove();
        if (probe === null) throw new Error(`the window sent no reply:\n${t.output()}`);
        atDocumentStart.push(probe);
        return ms;
      },
      async () => {
        // Like the window: a fresh home, and the round ends once its web processes are gone too,
        // so that neither side starts while the other's processes still tear down.
        const home = tempHome();
        const m = startProcess(minimalBin, [], { ...home.env, DISPLAY: display }, /MINIMAL_READY/, { detached: true });
        const { ms } = await m.ready;
        await m.exited;
        await groupGone(m.child.pid);
        home.remove();
        return ms;
      },
    );
    return { atDocumentStart: { ours: atDocumentStart, base: times.base }, afterPageScripts: times };
  } finally {
    xvfb.kill();
  }
}

// The built front end that the measured application embeds: the folder its build was configured
// with, else the one beside this script.
function rendererDist() {
  try {
    const cache = readFileSync(join(buildDir, 'CMakeCache.txt'), 'utf8');
    const dir = cache.match(/^TAVRO_RENDERER_DIST:PATH=(.*)$/m)?.[1];
    if (dir) return dir;
  } catch {
    // Not a CMake build folder.
  }
  return new URL('../src/renderer-dist/', import.meta.url).pathname;
}

// The scripts a module script loads before it runs: itself and, recursively, what it imports statically.
function staticClosure(dist, entries) {
  const seen = new Set();
  const visit = (file) => {
    if (seen.has(file)) return;
    seen.add(file);
    const code = readFileSync(join(dist, file), 'utf8');
    for (const m of code.matchAll(/(?:from|import)\s*"\.\/([^"]+\.js)"/g)) visit(join(dirname(file), m[1]));
  };
  entries.forEach(visit);
  return [...seen];
}

function sizes(dist, files) {
  let bytes = 0;
  let gzipped = 0;
  for (const file of files) {
    bytes += statSync(join(dist, file)).size;
    gzipped += gzipSync(readFileSync(join(dist, file))).length;
  }
  return { files, bytes, gzipped };
}

// The scripts the main page runs before its first command can be answered: its entry and what
// it imports statically; and the scripts of its start screens, which the entry requests at once
// and which run after it (the start gates, the UI kit and what they use).
function startupScripts() {
  const dist = rendererDist();
  const page = readFileSync(join(dist, 'App.html'), 'utf8');
  const entries = [...page.matchAll(/<(?:script[^>]*\ssrc|link[^>]*rel="modulepreload"[^>]*\shref)="\.\/([^"]+\.js)"/g)].map((m) => m[1]);
  const entry = staticClosure(dist, entries);
  const screens = existsSync(join(dist, 'assets', 'MainPage.js')) ? staticClosure(dist, [...entry, 'assets/MainPage.js']) : entry;
  return { entry: sizes(dist, entry), screens: sizes(dist, screens) };
}

// The same figure of the build before the first screen loaded only what it needs: app.js,
// runtimeInit.js (React, the whole UI kit and every page's shared libraries) and QueueProcessor.js,
// as the build reported them.
const STARTUP_JS_BEFORE = { bytes: 950560, gzipped: 296310 };

function startupRow() {
  const now = startupScripts();
  const kib = (n) => `${(n / 1024).toFixed(0)} KiB`;
  const line = (name, figure) =>
    console.log(
      `${name.padEnd(44)} tavro ${kib(figure.bytes).padStart(8)} (${kib(figure.gzipped)} gzip, ${figure.files.length} files)`.padEnd(95) +
        ` before ${kib(STARTUP_JS_BEFORE.bytes).padStart(8)} (${kib(STARTUP_JS_BEFORE.gzipped)} gzip)`.padEnd(48) +
        ` ratio ${(figure.bytes / STARTUP_JS_BEFORE.bytes).toFixed(2)} (goal at most 0.50)`,
    );
  line('start-up JavaScript of the main page', now.entry);
  line('  with its start screens', now.screens);
}

if (process.env.TAVRO_BENCH_ONLY === 'window') {
  startupRow();
  const windowFigures = await windowStartup();
  row('window: first reply (call at doc start)', windowFigures.atDocumentStart, 'ms', 'lower');
  row("window: page's answer after its scripts", windowFigures.afterPageScripts, 'ms', 'lower');
  process.exit(0);
}

const cpus = allowedCpus();
const placements = [['one CPU', cpus[0], cpus[0]]];
if (cpus.length > 1) placements.push(['separate CPUs', cpus[0], cpus[1]]);
for (const [name, client, server] of placements) {
  pinSelf(client);
  serverCpus = server;
  const rt = await roundTrips();
  row(`round-trip latency (${name})`, rt.latency, 'us', 'lower');
  row(`throughput, ${WINDOW} in flight (${name})`, rt.rate, '/s', 'higher');
}
if (process.env.TAVRO_BENCH_ONLY === 'round-trips') process.exit(0);
pinSelf(cpus.join(','));
serverCpus = null;
row('start-up to ready line (test transport)', await interleave(ROUNDS, transportStart, echoStart), 'ms', 'lower');
row('`tavro --help` to exit', await interleave(ROUNDS, commandLineExit('--help'), echoStart), 'ms', 'lower');
row('`tavro system info` to exit', await interleave(ROUNDS, commandLineExit('system', 'info'), echoStart), 'ms', 'lower');
startupRow();
const windowFigures = await windowStartup();
row('window: first reply (call at doc start)', windowFigures.atDocumentStart, 'ms', 'lower');
row("window: page's answer after its scripts", windowFigures.afterPageScripts, 'ms', 'lower');
