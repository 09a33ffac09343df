// Command round trips through the loopback test transport and start-up to the first answered
// command, each printed beside a baseline measured in the same run:
//   round trips      vs a bare Beast WebSocket echo server
//   window start-up  vs the smallest WebKitGTK window that posts one message
// Usage: node bench/transport_bench.mjs build/default/tavro
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { performance } from 'node:perf_hooks';
import WebSocket from 'ws';

const tavro = process.argv[2];
const buildDir = dirname(tavro);
const echoBin = join(buildDir, 'bench', 'bench_ws_echo');
const minimalBin = join(buildDir, 'bench', 'bench_minimal_webkit');
const ROUNDS = 3000;
const BURST = 30000;
const WINDOW = 64;
const STARTS = 5;

function startProcess(bin, args, env, readyPattern) {
  const t0 = performance.now();
  const child = spawn(bin, args, { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  const ready = new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`${bin}: not ready:\n${out}`)), 30000);
    const onData = (c) => {
      out += c;
      const m = out.match(readyPattern);
      if (m) {
        clearTimeout(timer);
        resolve({ match: m, ms: performance.now() - t0 });
      }
    };
    child.stdout.on('data', onData);
    child.stderr.on('data', onData);
  });
  return { child, ready };
}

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

async function roundTrips(ws, make) {
  const latency = (await pump(ws, ROUNDS, 1, make)) / ROUNDS * 1e6;
  const rate = BURST / (await pump(ws, BURST, WINDOW, make));
  return { latency, rate };
}

function home() {
  const h = mkdtempSync(join(tmpdir(), 'tavro-bench-'));
  return { h, env: { HOME: h, XDG_DATA_HOME: join(h, 'data') } };
}

const command = (i) => JSON.stringify({ id: i, cmd: 'is_app_packaged', payload: {} });

async function transport() {
  const { h, env } = home();
  const t = startProcess(tavro, [], { ...env, TAVRO_SHELL: 'http' }, /TAVRO_SHELL_READY (\S+)/);
  const { match } = await t.ready;
  const url = new URL(match[1]);
  const ws = await connect(`ws://${url.host}/__ipc?token=${url.searchParams.get('token')}`);
  const ours = await roundTrips(ws, command);
  ws.close();
  t.child.kill('SIGTERM');

  const e = startProcess(echoBin, [], {}, /ECHO_READY (\S+)/);
  const echoUrl = (await e.ready).match[1];
  const ews = await connect(echoUrl);
  const base = await roundTrips(ews, command);
  ews.close();
  e.child.kill('SIGTERM');
  rmSync(h, { recursive: true, force: true });
  return { ours, base };
}

async function firstAnswerOverTransport() {
  const times = { ours: [], base: [] };
  for (let i = 0; i < STARTS; i++) {
    const { h, env } = home();
    const t0 = performance.now();
    const t = startProcess(tavro, [], { ...env, TAVRO_SHELL: 'http' }, /TAVRO_SHELL_READY (\S+)/);
    const url = new URL((await t.ready).match[1]);
    const ws = await connect(`ws://${url.host}/__ipc?token=${url.searchParams.get('token')}`);
    await pump(ws, 1, 1, command);
    times.ours.push(performance.now() - t0);
    ws.close();
    t.child.kill('SIGTERM');
    await new Promise((r) => t.child.once('exit', r));
    rmSync(h, { recursive: true, force: true });

    const b0 = performance.now();
    const e = startProcess(echoBin, [], {}, /ECHO_READY (\S+)/);
    const ews = await connect((await e.ready).match[1]);
    await pump(ews, 1, 1, command);
    times.base.push(performance.now() - b0);
    ews.close();
    e.child.kill('SIGTERM');
  }
  return times;
}

async function windowStartup() {
  const display = `:${150 + Math.floor(Math.random() * 50)}`;
  const xvfb = spawn('Xvfb', [display, '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'], { stdio: 'ignore' });
  await new Promise((r) => setTimeout(r, 1000));
  const times = { ours: [], base: [] };
  try {
    for (let i = 0; i < STARTS; i++) {
      const { h, env } = home();
      const t = startProcess(tavro, [], { ...env, DISPLAY: display, TAVRO_SMOKE_TEST: '1' }, /TAVRO_SMOKE_FIRST_ANSWER/);
      times.ours.push((await t.ready).ms);
      t.child.kill('SIGTERM');
      await new Promise((r) => t.child.once('exit', r));
      rmSync(h, { recursive: true, force: true });
      const m = startProcess(minimalBin, [], { DISPLAY: display }, /MINIMAL_READY/);
      times.base.push((await m.ready).ms);
      await new Promise((r) => m.child.once('exit', r));
    }
  } finally {
    xvfb.kill();
  }
  return times;
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const row = (name, ours, base, unit, better) =>
  console.log(`${name.padEnd(42)} tavro ${ours.toFixed(1).padStart(10)} ${unit}   baseline ${base.toFixed(1).padStart(10)} ${unit}   ratio ${(ours / base).toFixed(2)} (${better} is better)`);

const rt = await transport();
row('command round-trip latency', rt.ours.latency, rt.base.latency, 'us', 'lower');
row(`command throughput (${WINDOW} in flight)`, rt.ours.rate, rt.base.rate, '/s', 'higher');
const fa = await firstAnswerOverTransport();
row('start-up to first answer (test transport)', median(fa.ours), median(fa.base), 'ms', 'lower');
const ws = await windowStartup();
row('start-up to first answer (window)', median(ws.ours), median(ws.base), 'ms', 'lower');
