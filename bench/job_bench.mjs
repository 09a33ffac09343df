// A whole upscaling job through the test transport beside a plain `vspipe | ffmpeg` pipe of the
// same size, 1080p at 240 and 1,000 frames, over interleaved rounds. The job's frames go from VSPipe
// into one pipe, through its pump (splice) into a second pipe and on to FFmpeg, both pipes raised to
// 1 MiB; the baseline buffers the same way (bench_sized_pipe --relay: two 1 MiB pipes with a splice
// relay between them). The same two programs over a single 1 MiB pipe are printed beside it for
// reference. VSPipe is the stand-in
// (tools/standins); FFmpeg is Debian's, with the arguments the job itself logged. The input has
// no audio and no subtitles, as most sources the issue measured.
// Beside the wall times, CPU time, which a shared machine disturbs far less: the CPU the job's
// children (VSPipe and FFmpeg) used against the CPU of the baseline's whole process tree (both
// programs and its relay), the application's own CPU a frame (its pump, its readers and the
// command), and the job's whole CPU (the application and its children) against the baseline tree's.
// Usage: node bench/job_bench.mjs build/default/tavro
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { performance } from 'node:perf_hooks';
import WebSocket from 'ws';
import { interleave, median, row, startProcess } from './lib/rounds.mjs';

// Absolute: the back end starts in the bench's own work folder, where a relative path means nothing.
const tavro = resolve(process.argv[2]);
const standins = join(dirname(tavro), 'tools', 'standins', 'vspipe');
const vspipe = join(standins, 'vspipe-standin');
const sizedPipe = join(dirname(tavro), 'bench', 'bench_sized_pipe');
const PUMP_PIPE_BYTES = 1 << 20;
const ROUNDS = Number(process.env.TAVRO_BENCH_JOB_ROUNDS ?? 5);
const SIZES = (process.env.TAVRO_BENCH_JOB_FRAMES ?? '240,1000').split(',').map(Number);
const PARAMS = '-c:v libx264 -preset ultrafast -crf 30';
const TICK_MS = 1000 / Number(execFileSync('getconf', ['CLK_TCK']));

// CPU milliseconds of a process (user and system, all its threads, ended ones included) and of its
// children that it has waited for, from /proc/PID/stat.
function cpuTimes(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ').map(Number);
  // utime, stime, cutime and cstime are the 14th to 17th fields; fields[0] is the 3rd.
  return { own: (fields[11] + fields[12]) * TICK_MS, children: (fields[13] + fields[14]) * TICK_MS };
}

// Runs `f` and resolves with its result and the CPU that `pid` and its waited-for children used meanwhile.
async function withCpu(pid, f) {
  const before = cpuTimes(pid);
  const value = await f();
  const after = cpuTimes(pid);
  return { value, own: after.own - before.own, children: after.children - before.children };
}

function setUp(frames) {
  const root = mkdtempSync(join(tmpdir(), 'tavro-job-bench-'));
  const work = join(root, 'work');
  const data = join(root, 'data');
  mkdirSync(join(work, 'src', 'inference'), { recursive: true });
  mkdirSync(join(work, 'out'));
  const python = join(data, 'tavro', 'external', 'windows-x86', 'python');
  mkdirSync(python, { recursive: true });
  symlinkSync(vspipe, join(python, 'VSPipe.exe'));
  symlinkSync(join(standins, 'python-standin'), join(python, 'python.exe'));
  const models = join(data, 'tavro', 'external', 'models');
  mkdirSync(models, { recursive: true });
  writeFileSync(join(models, 'tinymodel.onnx'), 'onnx');
  const script = join(work, 'src', 'inference', 'esrgan.py');
  writeFileSync(script, JSON.stringify({ width: 1920, height: 1080, fps: '24/1', frames }));
  const input = join(root, 'input.mp4');
  execFileSync('ffmpeg', ['-y', '-v', 'error', '-f', 'lavfi', '-i', 'testsrc2=size=1920x1080:rate=24', '-frames:v', String(frames),
    '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', input]);
  return { root, work, data, script, input, frames };
}

async function startTavro(setup) {
  const env = { TAVRO_SHELL: 'http', HOME: setup.root, XDG_DATA_HOME: setup.data, XDG_CONFIG_HOME: join(setup.root, 'config') };
  const t = startProcess(tavro, [], env, /TAVRO_SHELL_READY (\S+)/, { cwd: setup.work });
  const url = new URL((await t.ready).match[1]);
  const ws = new WebSocket(`ws://${url.host}/__ipc?token=${url.searchParams.get('token')}`, { headers: { Origin: url.origin } });
  await new Promise((resolve, reject) => ws.once('open', resolve).once('error', reject));
  const logged = [];
  const waiting = new Map();
  ws.on('message', (data) => {
    const m = JSON.parse(String(data));
    if (m.event) logged.push(JSON.stringify(m.payload));
    else if (waiting.has(m.id)) waiting.get(m.id)(m), waiting.delete(m.id);
  });
  let next = 1;
  const call = (cmd, payload) =>
    new Promise((resolve) => {
      const id = next++;
      waiting.set(id, resolve);
      ws.send(JSON.stringify({ id, cmd, payload }));
    });
  return {
    call,
    logged,
    pid: t.child.pid,
    async stop() {
      ws.close();
      await t.stop();
    },
  };
}

function request(setup, name) {
  return {
    input_file: setup.input,
    output_dir: join(setup.work, 'out'),
    dimensions: [1920, 1080],
    scale: 1,
    engine: 'realesrgan',
    backend: 'tensorrt',
    model: 'tinymodel',
    ffmpeg_params: PARAMS,
    extension: '.mp4',
    file_out: name,
  };
}

// The job's FFmpeg arguments from its "[DEBUG] FFmpeg command:" line, the program and output left out.
function loggedFfmpegArgs(logged) {
  const line = logged.find((l) => l.includes('FFmpeg command:'));
  if (!line) throw new Error('the job logged no FFmpeg command');
  const text = JSON.parse(line);
  const args = [...String(text).slice(text.indexOf('FFmpeg command:')).matchAll(/"((?:[^"\\]|\\.)*)"/g)].map((m) => m[1]);
  return args.slice(args[0].endsWith('ffmpeg') ? 1 : 0, -1);
}

// `vspipe | ffmpeg` with the job's FFmpeg arguments: through two pipes of the pump's size with a
// relay between them (the job's buffering), or through one.
function pipeBaseline(setup, ffArgs, output, relay) {
  const param = join(setup.root, 'tmp_bench.json');
  writeFileSync(param, '{}');
  const a = [vspipe, '-c', 'y4m', setup.script, '-', '--arg', `tmp=${param}`];
  const b = ['ffmpeg', ...ffArgs, output];
  const [cmd, args] = [sizedPipe, [String(PUMP_PIPE_BYTES), ...(relay ? ['--relay'] : []), ...a, '--', ...b]];
  return new Promise((resolve, reject) => {
    const t0 = performance.now();
    const child = spawn(cmd, args, { env: { ...process.env, tmp: param }, stdio: ['ignore', 'ignore', 'pipe'] });
    let err = '';
    child.stderr.on('data', (c) => (err += c));
    child.on('exit', (code) => (code === 0 ? resolve(performance.now() - t0) : reject(new Error(`pipe baseline failed:\n${err}`))));
  });
}

// The frame count of an output, decoded: both sides must have written every frame.
function countFrames(file) {
  const out = execFileSync('ffprobe', ['-v', 'error', '-count_frames', '-select_streams', 'v:0', '-show_entries', 'stream=nb_read_frames', '-of', 'csv=p=0', file]);
  return Number(String(out).trim());
}

for (const frames of SIZES) {
  const setup = setUp(frames);
  const app = await startTavro(setup);
  try {
    let round = 0;
    // CPU of each measured round: the application's own, its children's, the baseline tree's.
    let cpu = { own: [], children: [], tree: [] };
    const job = async () => {
      const t0 = performance.now();
      const { value: answer, own, children } = await withCpu(app.pid, () => app.call('run_upscaling', { request: request(setup, `job_${round++}`) }));
      const ms = performance.now() - t0;
      if (!answer.ok) throw new Error(`job failed: ${JSON.stringify(answer.error)}`);
      cpu.own.push(own);
      cpu.children.push(children);
      return ms;
    };
    await job(); // warm-up, and the FFmpeg arguments to give the shell pipe
    cpu = { own: [], children: [], tree: [] };
    const ffArgs = loggedFfmpegArgs(app.logged);
    let n = 0;
    const outputs = [];
    const pipe = (relay) => async () => {
      const out = join(setup.work, 'out', `pipe_${n++}.mp4`);
      outputs.push(out);
      // This process waits for the baseline, which waits for its programs: the tree's CPU lands in
      // this process's children's times.
      const { value: ms, children } = await withCpu(process.pid, () => pipeBaseline(setup, ffArgs, out, relay));
      cpu.tree.push(children);
      return ms;
    };
    // The CPU rows of the rounds just run; the job's side is the same rounds' own and children's CPU.
    const cpuRows = (what) => {
      const total = cpu.own.map((own, i) => own + cpu.children[i]);
      row(`  CPU: job's children vs ${what} tree`, { ours: cpu.children, base: cpu.tree }, 'ms', 'lower');
      row(`  CPU: whole job vs ${what} tree`, { ours: total, base: cpu.tree }, 'ms', 'lower');
      const perFrame = cpu.own.map((ms) => ms / frames);
      const f = (x) => x.toFixed(3);
      console.log(`${'  CPU: the application itself, a frame'.padEnd(44)} tavro ${f(median(perFrame)).padStart(8)} ms (min ${f(Math.min(...perFrame))}, max ${f(Math.max(...perFrame))})`);
      cpu = { own: [], children: [], tree: [] };
    };
    row(`whole job vs two 1 MiB pipes (1080p, ${frames} frames)`, await interleave(ROUNDS, job, pipe(true)), 'ms', 'lower');
    cpuRows('the relay');
    row(`  (one 1 MiB pipe, ${frames} frames)`, await interleave(ROUNDS, job, pipe(false)), 'ms', 'lower');
    cpuRows('the one pipe');
    for (const f of [join(setup.work, 'out', 'job_1.mp4'), ...outputs.slice(0, 2)]) {
      const got = countFrames(f);
      if (got !== frames) throw new Error(`${f}: ${got} frames, expected ${frames}`);
    }
  } finally {
    await app.stop();
    rmSync(setup.root, { recursive: true, force: true });
  }
}
