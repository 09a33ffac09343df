// Watching the application's processes from the outside through /proc, and a road back end caught
// mid-job, for the tests of what the application's children and exits leave behind.
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { userFolder } from './harness.mjs';
import { interpolationItem, makeClip, openWithQueue, showQueue, startRoadBackend } from './road.mjs';
import { sleep, until } from './until.mjs';

export { sleep, until };

// /proc/PID/stat: the name may hold blanks and parentheses, so the fields are read after the last ')'.
export function stat(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const close = text.lastIndexOf(')');
    const f = text.slice(close + 2).split(' ');
    return { pid, name: text.slice(text.indexOf('(') + 1, close), state: f[0], ppid: Number(f[1]), pgid: Number(f[2]), start: f[19] };
  } catch {
    return null;
  }
}

export function cmdline(pid) {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0');
  } catch {
    return [];
  }
}

export function processes() {
  return readdirSync('/proc').filter((n) => /^\d+$/.test(n)).map((n) => stat(Number(n))).filter(Boolean);
}

// Whether the process that was listed still runs (not a reused pid, not a zombie).
export function running(p) {
  const now = stat(p.pid);
  return Boolean(now && now.start === p.start && now.state !== 'Z');
}

export function descendants(root) {
  const all = processes();
  const out = [];
  const walk = (pid) => all.filter((p) => p.ppid === pid).forEach((p) => { out.push(p); walk(p.pid); });
  walk(root);
  return out;
}

export const dataDir = (home) => join(home, 'data', 'com.tavro.app');
export const cacheDir = (home) => join(dataDir(home), '.tavro', 'cache');
export const list = (dir) => (existsSync(dir) ? readdirSync(dir) : []);

// A road back end running one interpolation job slowly enough to be caught mid-way: VSPipe (which
// starts a program of its own) and FFmpeg run. `scenario` adds to the VSPipe stand-in's script,
// `item` to the queue item.
// Answers the back end, the page, the events it received and the three children; the page opens in
// `browser`.
export async function midJob(browser, scenario = {}, item = {}) {
  const road = await startRoadBackend({}, { ownTemp: true });
  const clip = join(userFolder(road.backend), 'clip.mp4');
  makeClip(clip, 2);
  road.rifeScript({ width: 64, height: 36, fps: '50/1', frames_per_input_second: 50, frame_delay_ms: 200, spawn_grandchild: true, ...scenario });
  const events = [];
  const { page, context } = await openWithQueue(browser, road.backend, [interpolationItem('job-e2e-life', clip, userFolder(road.backend, join('Videos', 'out')), item)], {
    beforeLoad: (p) => p.on('websocket', (ws) => ws.on('framereceived', ({ payload }) => {
      try {
        const message = JSON.parse(String(payload));
        if (message.event) events.push(message);
      } catch {}
    })),
  });
  await showQueue(page);
  await page.getByRole('button', { name: 'Start Processing' }).click();
  const children = await until('VSPipe, its program and FFmpeg', () => {
    const below = descendants(road.backend.child.pid);
    // The VSPipe that renders (a probe's run ends by itself).
    const vspipe = below.find((p) => p.name === 'VSPipe.exe' && cmdline(p.pid).includes('y4m'));
    const grandchild = vspipe && below.find((p) => p.ppid === vspipe.pid);
    const ffmpeg = below.find((p) => p.name === 'ffmpeg');
    return vspipe && grandchild && ffmpeg ? { vspipe, grandchild, ffmpeg } : null;
  });
  return { road, page, context, events, children };
}
