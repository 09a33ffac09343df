// Shared by the benchmark scripts: processes started until their ready line, rounds that
// alternate the measured side and its baseline, and one printed row per figure with the median,
// minimum and maximum of each side and the ratio of the medians.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';

// Starts `bin` and resolves once its output matches `readyPattern`, with the match and the time.
export function startProcess(bin, args, env, readyPattern, options = {}) {
  const t0 = performance.now();
  const child = spawn(bin, args, { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'], ...options });
  let out = '';
  const exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal, ms: performance.now() - t0 })));
  const ready = new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`${bin}: not ready:\n${out}`)), 60000);
    const onData = (c) => {
      out += c;
      const m = readyPattern && out.match(readyPattern);
      if (m) {
        clearTimeout(timer);
        resolve({ match: m, ms: performance.now() - t0 });
      }
    };
    child.stdout.on('data', onData);
    child.stderr.on('data', onData);
    exited.then(() => clearTimeout(timer));
  });
  // Sends `signal` and resolves with the exit once the process has ended. A process that outlives
  // `limitMs` is killed (with its group when it leads one) and the round fails with its output, so a
  // stuck exit costs a clear error instead of a hung benchmark.
  const stop = async (signal = 'SIGTERM', limitMs = 15000) => {
    child.kill(signal);
    let timer;
    const late = new Promise((resolve) => {
      timer = setTimeout(() => resolve(null), limitMs);
    });
    const ended = await Promise.race([exited, late]);
    clearTimeout(timer);
    if (ended) return ended;
    try {
      if (options.detached) process.kill(-child.pid, 'SIGKILL');
      else child.kill('SIGKILL');
    } catch {
      // Gone meanwhile.
    }
    await exited;
    throw new Error(`${bin} did not exit within ${limitMs / 1000} s of ${signal}:\n${out.slice(-4000)}`);
  };
  return { child, ready, exited, stop, output: () => out };
}

// Resolves once no process of the group `pgid` is left (a window's web processes outlive it for a
// moment and still write into its profile); after `ms` it kills what is left.
export async function groupGone(pgid, ms = 5000) {
  const alive = () => {
    try {
      process.kill(-pgid, 0);
      return true;
    } catch {
      return false;
    }
  };
  const until = performance.now() + ms;
  while (alive() && performance.now() < until) await new Promise((r) => setTimeout(r, 20));
  if (alive()) process.kill(-pgid, 'SIGKILL');
}

export function tempHome() {
  const h = mkdtempSync(join(tmpdir(), 'tavro-bench-'));
  return { h, env: { HOME: h, XDG_DATA_HOME: join(h, 'data'), XDG_CONFIG_HOME: join(h, 'config') }, remove: () => rmSync(h, { recursive: true, force: true }) };
}

// Runs `rounds` rounds; each measures both sides once, the side that goes first alternating.
export async function interleave(rounds, ours, base) {
  const times = { ours: [], base: [] };
  for (let i = 0; i < rounds; i++) {
    if (i % 2 === 0) {
      times.ours.push(await ours(i));
      times.base.push(await base(i));
    } else {
      times.base.push(await base(i));
      times.ours.push(await ours(i));
    }
  }
  return times;
}

const sorted = (xs) => [...xs].sort((a, b) => a - b);
export const median = (xs) => {
  const s = sorted(xs);
  const m = Math.floor(s.length / 2);
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};

function side(xs, unit) {
  const s = sorted(xs);
  const f = (x) => (Math.abs(x) >= 100 ? x.toFixed(0) : x.toFixed(1));
  return `${f(median(xs)).padStart(8)} ${unit} (min ${f(s[0])}, max ${f(s.at(-1))})`;
}

// One figure: `better` says which direction is good ("lower" or "higher").
export function row(name, times, unit, better) {
  const ratio = median(times.ours) / median(times.base);
  console.log(
    `${name.padEnd(44)} tavro ${side(times.ours, unit).padEnd(38)} baseline ${side(times.base, unit).padEnd(38)} ratio ${ratio.toFixed(2)} (${better} is better, ${times.ours.length} rounds)`,
  );
}
