// Studio preview latency for a 1080p frame through the test transport: a cold render (a new
// window of the clip each round: cut, one colour-fix step through the pipeline with the VSPipe
// stand-in, and the still, from an FFmpeg started beside the render) and a warm one (the same
// request again, answered from the session's clip). Each is beside an `ffmpeg` one-frame extract of
// the same frame from the file its own still comes from, in the same round: the cold render beside
// the extract from the 30 s source, the warm answer beside the extract from the session's clip.
// Usage: node bench/studio_preview_bench.mjs build/default/tavro
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, rmSync, statSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { performance } from 'node:perf_hooks';
import WebSocket from 'ws';
import { interleave, row, startProcess } from './lib/rounds.mjs';

const tavro = resolve(process.argv[2]);
const standins = join(dirname(tavro), 'tools', 'standins', 'vspipe');
const ROUNDS = Number(process.env.TAVRO_BENCH_PREVIEW_ROUNDS ?? 7);
// Each cold round renders a window of its own, 2.3 s after the last one.
const SECONDS = Math.max(20, Math.ceil(4 + ROUNDS * 2.3));

const root = mkdtempSync(join(tmpdir(), 'tavro-preview-bench-'));
const work = join(root, 'work');
const data = join(root, 'data');
mkdirSync(join(work, 'src', 'inference'), { recursive: true });
const python = join(data, 'tavro', 'external', 'windows-x86', 'python');
mkdirSync(python, { recursive: true });
symlinkSync(join(standins, 'vspipe-standin'), join(python, 'VSPipe.exe'));
symlinkSync(join(standins, 'python-standin'), join(python, 'python.exe'));
// The step writes the window's frames (0.1 s at 24 fps) at the clip's size.
writeFileSync(join(work, 'src', 'inference', 'color_fix.py'), JSON.stringify({ width: 1920, height: 1080, fps: '24/1', frames_per_input_second: 24 }));
const clip = join(root, 'clip.mp4');
execFileSync('ffmpeg', ['-y', '-v', 'error', '-f', 'lavfi', '-i', 'testsrc2=size=1920x1080:rate=24', '-t', String(SECONDS),
  '-c:v', 'libx264', '-preset', 'ultrafast', '-g', '48', '-pix_fmt', 'yuv420p', clip]);

const plan = {
  version: 1,
  projectId: 'bench',
  segments: [{
    id: 's1',
    source: { clipPath: clip, originalIndex: 0, startTime: 0, endTime: SECONDS },
    timeline: { start: 0, end: SECONDS, trackId: 'v1', trackOrder: 0 },
    resolvedEffects: [{ id: 'fx', order: 0, step: { type: 'color_fix' } }],
  }],
};

const env = { TAVRO_SHELL: 'http', HOME: root, XDG_DATA_HOME: data, XDG_CONFIG_HOME: join(root, 'config') };
const t = startProcess(tavro, [], env, /TAVRO_SHELL_READY (\S+)/, { cwd: work });
const url = new URL((await t.ready).match[1]);
const ws = new WebSocket(`ws://${url.host}/__ipc?token=${url.searchParams.get('token')}`, { headers: { Origin: url.origin } });
await new Promise((resolve, reject) => ws.once('open', resolve).once('error', reject));
const waiting = new Map();
ws.on('message', (raw) => {
  const m = JSON.parse(String(raw));
  if (!m.event && waiting.has(m.id)) waiting.get(m.id)(m), waiting.delete(m.id);
});
let next = 1;
const call = (cmd, payload) => new Promise((resolve) => {
  const id = next++;
  waiting.set(id, resolve);
  ws.send(JSON.stringify({ id, cmd, payload }));
});

async function preview(time) {
  const t0 = performance.now();
  const answer = await call('render_studio_preview', { request: { plan, timelineTime: time, warmRunnerIdleTimeoutMs: 45000 } });
  const ms = performance.now() - t0;
  if (!answer.ok) throw new Error(`preview failed: ${JSON.stringify(answer.error)}`);
  return { ms, value: answer.value };
}

// One frame of `video` at `time`: input seek, one frame, JPEG.
function ffmpegFrame(video, time, n) {
  return new Promise((resolve, reject) => {
    const t0 = performance.now();
    const out = join(root, `ref_${n}.jpg`);
    const child = spawn('ffmpeg', ['-v', 'error', '-y', '-ss', String(time), '-i', video, '-frames:v', '1', '-q:v', '2', out], { stdio: 'ignore' });
    child.on('exit', (code) => (code === 0 ? resolve(performance.now() - t0) : reject(new Error('ffmpeg extract failed'))));
  });
}

// The clip the session keeps for its chain: the newest rendered preview clip (a session deletes
// the clip it replaces).
function sessionClip() {
  const found = [];
  const walk = (dir) => {
    for (const e of readdirSync(dir, { withFileTypes: true })) {
      const p = join(dir, e.name);
      if (e.isDirectory()) walk(p);
      else if (/^preview_.*\.mp4$/.test(e.name)) found.push({ p, t: statSync(p).mtimeMs });
    }
  };
  walk(data);
  if (!found.length) throw new Error('no session clip found');
  return found.sort((a, b) => b.t - a.t)[0].p;
}

try {
  await preview(1); // first start of the pipeline's children
  // Cold: a window no session has rendered yet.
  const times = (i) => 2 + i * 2.3;
  row('studio preview cold render vs ffmpeg one-frame extract (1080p)',
    await interleave(ROUNDS, async (i) => {
      const r = await preview(times(i));
      if (r.value.fromCache) throw new Error('cold round answered from the cache');
      return r.ms;
    }, (i) => ffmpegFrame(clip, times(i), i)), 'ms', 'lower');
  // Warm: the request the previous round rendered, answered from the session's clip, beside the
  // same extract from that clip. The clip's window starts half a window (0.05 s) before the time.
  const warmTime = 3.3;
  await preview(warmTime);
  const warmClip = sessionClip();
  row('studio preview warm (session clip) vs ffmpeg extract from that clip',
    await interleave(ROUNDS, async () => {
      const r = await preview(warmTime);
      if (!r.value.fromCache) throw new Error('warm round rendered');
      return r.ms;
    }, (i) => ffmpegFrame(warmClip, 0.05, 100 + i)), 'ms', 'lower');
  console.log('  goal: cold ratio at most 2.50, warm ratio at most 1.10');
} finally {
  ws.close();
  await t.stop();
  rmSync(root, { recursive: true, force: true });
}
