// The welcome showcase in the real window: the application under Xvfb at 1440x900 on a fresh
// profile (the sign-in screen and its showcase), its page counting the frames the showcase draws
// (TAVRO_FRAME_PROBE), beside the same showcase code drawing a canvas of the same size alone in
// the smallest WebKitGTK window, over interleaved rounds. Each round starts its window, lets the
// showcase draw for TAVRO_BENCH_WARMUP seconds, then counts for TAVRO_BENCH_SECONDS seconds.
// The showcase caps itself at 30 frames per second; the goal is at least 25 in the window.
// TAVRO_BENCH_VERBOSE=1 prints each round's seconds.
// Usage: node bench/showcase_window_bench.mjs build/default/tavro
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { interleave, median, row, startProcess, tempHome } from './lib/rounds.mjs';

const tavro = process.argv[2];
const minimalBin = join(dirname(tavro), 'bench', 'bench_minimal_webkit');
const ROUNDS = Number(process.env.TAVRO_BENCH_ROUNDS ?? 5);
const SECONDS = Number(process.env.TAVRO_BENCH_SECONDS ?? 6);
const WARMUP = Number(process.env.TAVRO_BENCH_WARMUP ?? 3);
const GOAL_FPS = 25;
const repo = fileURLToPath(new URL('..', import.meta.url));

// Reads the probe's lines ("TAVRO_FRAME_PROBE {ms, frames, drawn, scriptMs, canvas}", one a second) from a
// started window: waits for the showcase's first drawn frame, skips WARMUP seconds, then adds up
// SECONDS seconds of them.
function sampleFrames(proc) {
  return new Promise((resolve, reject) => {
    let buffered = '';
    let started = false;
    let skipped = 0;
    const taken = [];
    const timer = setTimeout(() => reject(new Error(`no showcase frames within 90 s:\n${proc.output()}`)), 90000);
    proc.child.once('exit', () => reject(new Error(`the window exited:\n${proc.output()}`)));
    // WebKit writes the console to either stream, depending on its version.
    const onData = (chunk) => {
      buffered += chunk;
      let nl;
      while ((nl = buffered.indexOf('\n')) >= 0) {
        const line = buffered.slice(0, nl);
        buffered = buffered.slice(nl + 1);
        const m = line.match(/TAVRO_FRAME_PROBE (\{.*\})/);
        if (!m) continue;
        const s = JSON.parse(m[1]);
        if (!started) started = s.drawn > 0;
        else if (skipped < WARMUP) skipped += 1;
        else taken.push(s);
        if (taken.length === SECONDS) {
          clearTimeout(timer);
          if (process.env.TAVRO_BENCH_VERBOSE) console.error(JSON.stringify(taken));
          const ms = taken.reduce((a, t) => a + t.ms, 0);
          resolve({
            drawn: (taken.reduce((a, t) => a + t.drawn, 0) * 1000) / ms,
            frames: (taken.reduce((a, t) => a + t.frames, 0) * 1000) / ms,
            scriptPerFrame: taken.reduce((a, t) => a + t.scriptMs, 0) / Math.max(1, taken.reduce((a, t) => a + t.frames, 0)),
            canvas: taken.at(-1).canvas,
          });
        }
      }
    };
    proc.child.stdout.on('data', onData);
    proc.child.stderr.on('data', onData);
  });
}

async function startXvfb() {
  for (let attempt = 0; attempt < 20; attempt += 1) {
    const n = 200 + Math.floor(Math.random() * 300);
    if (existsSync(`/tmp/.X11-unix/X${n}`) || existsSync(`/tmp/.X${n}-lock`)) continue;
    const xvfb = spawn('Xvfb', [`:${n}`, '-screen', '0', '1440x900x24', '-nolisten', 'tcp'], { stdio: 'ignore' });
    for (let i = 0; i < 50 && !existsSync(`/tmp/.X11-unix/X${n}`); i += 1) await new Promise((r) => setTimeout(r, 100));
    if (existsSync(`/tmp/.X11-unix/X${n}`)) {
      return {
        display: `:${n}`,
        stop: async () => {
          xvfb.kill();
          await new Promise((r) => (xvfb.exitCode !== null || xvfb.signalCode !== null ? r() : xvfb.once('exit', r)));
        },
      };
    }
    xvfb.kill();
  }
  throw new Error('could not start Xvfb');
}

// The baseline's page: the showcase component alone, bundled from the front end's sources, in a
// box whose canvas has the window's canvas size, with the same frame probe.
async function baselinePage(dir, canvasSize) {
  const [width, height] = canvasSize.split('x').map(Number);
  const { build } = await import(join(repo, 'renderer/node_modules/esbuild/lib/main.js'));
  const entry = join(dir, 'entry.jsx');
  writeFileSync(
    entry,
    `import { createRoot } from 'react-dom/client';
import { MatrixShowcase } from ${JSON.stringify(join(repo, 'renderer/components/showcase/MatrixShowcase.tsx'))};
createRoot(document.getElementById('box')).render(<MatrixShowcase data-testid="showcase" style={{ position: 'absolute', inset: 0 }} />);
`,
  );
  const bundle = await build({
    entryPoints: [entry],
    bundle: true,
    write: false,
    format: 'iife',
    minify: true,
    jsx: 'automatic',
    define: { 'process.env.NODE_ENV': '"production"' },
    nodePaths: [join(repo, 'renderer/node_modules')],
    logLevel: 'error',
  });
  const probe = readFileSync(join(repo, 'src/shell/gtk/frame_probe.js'), 'utf8');
  const page = join(dir, 'showcase.html');
  writeFileSync(
    page,
    `<!doctype html><html><head><meta charset="utf-8"><style>html,body{margin:0;background:#111;overflow:hidden}</style>
<script>${probe}</script></head><body><div id="box" style="position:absolute;left:0;top:0;width:${width}px;height:${height}px"></div>
<script>${bundle.outputFiles[0].text}</script></body></html>`,
  );
  return page;
}

// Each window gets a display of its own: on a display without a window manager, a window opened
// after another one has closed is given animation frames only a few times a second, whichever
// program opened the first.
async function onOwnDisplay(run) {
  const x = await startXvfb();
  try {
    return await run(x.display);
  } finally {
    await x.stop();
  }
}

const dir = mkdtempSync(join(tmpdir(), 'tavro-showcase-bench-'));
try {
  const runTavro = () =>
    onOwnDisplay(async (display) => {
      const home = tempHome();
      const proc = startProcess(tavro, [], { ...home.env, DISPLAY: display, TAVRO_FRAME_PROBE: '1' }, /TAVRO_FRAME_PROBE/);
      proc.ready.catch(() => {});
      try {
        return await sampleFrames(proc);
      } finally {
        await proc.stop();
        home.remove();
      }
    });
  // A first window, not counted, shows the canvas size the baseline draws.
  const first = await runTavro();
  if (!first.canvas) throw new Error('the window showed no showcase canvas');
  const page = await baselinePage(dir, first.canvas);
  const runBase = () =>
    onOwnDisplay(async (display) => {
      const proc = startProcess(minimalBin, [page], { DISPLAY: display }, /TAVRO_FRAME_PROBE/);
      proc.ready.catch(() => {});
      try {
        return await sampleFrames(proc);
      } finally {
        await proc.stop();
      }
    });
  const ours = [];
  const base = [];
  const times = await interleave(
    ROUNDS,
    async () => {
      const r = await runTavro();
      ours.push(r);
      return r.drawn;
    },
    async () => {
      const r = await runBase();
      base.push(r);
      return r.drawn;
    },
  );
  console.log(`showcase canvas ${first.canvas} pixels in a 1440x900 window, ${ROUNDS} rounds of ${SECONDS} s after ${WARMUP} s of drawing`);
  row('showcase frames drawn per second', times, 'fps', 'higher');
  row('animation frames given to the page', { ours: ours.map((r) => r.frames), base: base.map((r) => r.frames) }, 'fps', 'higher');
  row('animation frame callbacks, per frame', { ours: ours.map((r) => r.scriptPerFrame), base: base.map((r) => r.scriptPerFrame) }, 'ms', 'lower');
  const fps = median(times.ours);
  console.log(`showcase in the window: ${fps.toFixed(1)} fps against its cap of 30 (goal at least ${GOAL_FPS}: ${fps >= GOAL_FPS ? 'met' : 'not met'})`);
} finally {
  rmSync(dir, { recursive: true, force: true });
}
