// What the user-road tests share: a back end whose runtime is laid out with the VSPipe stand-in (FFmpeg
// and ffprobe are real), a stored queue given to the page before its first script, and ffprobe's
// view of an output file.
import { mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { after, before } from 'node:test';
import { runSync, spawnSyncWithin } from '../support/run_child_sync.mjs';
import { launchBrowser, openApp, openShellPage, pickInDialog, startBackend, TAVRO_BIN } from './harness.mjs';

const STANDINS = join(dirname(TAVRO_BIN), 'tools', 'standins', 'vspipe');

// Lays out a back end's runtime with its Python and VSPipe played by the stand-ins; answers the
// runtime folder.
export function installStandinRuntime(backend) {
  const runtime = backend.externalRoot;
  const python = join(runtime, 'windows-x86', 'python');
  mkdirSync(python, { recursive: true });
  symlinkSync(join(STANDINS, 'vspipe-standin'), join(python, 'VSPipe.exe'));
  symlinkSync(join(STANDINS, 'python-standin'), join(python, 'python.exe'));
  return runtime;
}

// A back end run from a fresh work folder (its inference scripts under src/inference), with the
// runtime's Python and VSPipe played by the stand-ins and the RIFE model file in place.
// `ownTemp`: the back end's temporary folder is one of its own (see startBackend).
export async function startRoadBackend(extraEnv = {}, { ownTemp = true } = {}) {
  const work = mkdtempSync(join(tmpdir(), 'tavro-e2e-road-'));
  mkdirSync(join(work, 'src', 'inference'), { recursive: true });
  mkdirSync(join(work, 'out'));
  const backend = await startBackend(extraEnv, { cwd: work, ownTemp });
  const runtime = installStandinRuntime(backend);
  mkdirSync(join(runtime, 'models'), { recursive: true });
  writeFileSync(join(runtime, 'models', 'rife_v4.6.onnx'), 'model');
  mkdirSync(join(runtime, 'models', 'esrgan'), { recursive: true });
  writeFileSync(join(runtime, 'models', 'esrgan', 'animevideov3.onnx'), 'model');
  return {
    backend,
    work,
    // The stand-in's answer for every RIFE run: `perSecond` frames per second of the run's input.
    rifeScript(scenario) {
      writeFileSync(join(work, 'src', 'inference', 'rife.py'), JSON.stringify(scenario));
    },
    // The stand-in's answer for every ESRGAN upscaling run.
    esrganScript(scenario) {
      writeFileSync(join(work, 'src', 'inference', 'esrgan.py'), JSON.stringify(scenario));
    },
    async stop() {
      await backend.stop();
      rmSync(work, { recursive: true, force: true });
    },
  };
}

// One road back end and one browser for every test of the calling file, started before the first
// test and ended after the last: the tests read `session.road` and `session.browser`.
export function roadSession(extraEnv = {}, options = {}) {
  const session = { road: null, browser: null };
  before(async () => {
    session.road = await startRoadBackend(extraEnv, options);
    session.browser = await launchBrowser();
  });
  // The back end stops even when the browser had to be killed (see backendSession).
  after(async () => {
    try {
      await session.browser?.close();
    } finally {
      await session.road?.stop();
    }
  });
  return session;
}

// A 64x36 clip of `seconds` at 25 fps with a sine tone.
export function makeClip(path, seconds) {
  runSync('ffmpeg', ['-y', '-v', 'error', '-f', 'lavfi', '-i', `testsrc=size=64x36:rate=25:duration=${seconds}`, '-f', 'lavfi', '-i',
    `sine=frequency=440:sample_rate=48000:duration=${seconds}`, '-c:v', 'libx264', '-preset', 'ultrafast', '-pix_fmt', 'yuv420p',
    '-c:a', 'aac', '-shortest', path]);
}

// A 64x36 clip of `seconds` at 25 fps whose frames each have their own brightness (frame n at
// 20 + 47n mod 200, with a faint gradient), losslessly encoded, with a sine tone: a frame that is
// missing, repeated or out of place shows in a frame-by-frame comparison.
export function makeNumberedClip(path, seconds) {
  runSync('ffmpeg', ['-y', '-v', 'error', '-f', 'lavfi', '-i',
    `nullsrc=size=64x36:rate=25:duration=${seconds},geq=lum='20+mod(N*47\,200)+X/8':cb=128:cr=128`, '-f', 'lavfi', '-i',
    `sine=frequency=440:sample_rate=48000:duration=${seconds}`, '-c:v', 'libx264', '-qp', '0', '-preset', 'ultrafast',
    '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-shortest', path]);
}

// The luma planes of every frame ffmpeg decodes from `path`, in order, each `width` x `height` bytes.
export function lumaFrames(path, width, height) {
  const raw = runSync('ffmpeg', ['-v', 'error', '-i', path, '-map', '0:v:0', '-f', 'rawvideo', '-pix_fmt', 'gray', '-'],
    { maxBuffer: 256 * 1024 * 1024 });
  const size = width * height;
  const frames = [];
  for (let at = 0; at + size <= raw.length; at += size) frames.push(raw.subarray(at, at + size));
  return frames;
}

// Peak signal-to-noise ratio of two luma planes in dB (Infinity when equal).
export function psnr(a, b) {
  let sum = 0;
  for (let i = 0; i < a.length; i++) sum += (a[i] - b[i]) ** 2;
  return sum === 0 ? Infinity : 10 * Math.log10((255 * 255) / (sum / a.length));
}

// The first audio stream as mono 16-bit samples at 8 kHz.
export function samples(path) {
  const raw = runSync('ffmpeg', ['-v', 'error', '-i', path, '-map', '0:a:0', '-ac', '1', '-ar', '8000', '-f', 's16le', '-'],
    { maxBuffer: 64 * 1024 * 1024 });
  return new Int16Array(raw.buffer, raw.byteOffset, Math.floor(raw.length / 2));
}

// The difference of two sample runs against the first one's level (0 for the same sound).
export function soundDifference(a, b) {
  const n = Math.min(a.length, b.length);
  let diff = 0, level = 0;
  for (let i = 0; i < n; i++) {
    diff += (a[i] - b[i]) ** 2;
    level += a[i] ** 2;
  }
  return Math.sqrt(diff / Math.max(1, level));
}

// Each stream's codec type and start time as ffprobe reads them, and FFmpeg's complaints when it
// decodes the whole file (empty for a sound file).
export function streamStarts(path) {
  const json = JSON.parse(runSync('ffprobe', ['-v', 'error', '-show_entries', 'stream=codec_type,start_time', '-of', 'json', path],
    { encoding: 'utf8' }));
  return json.streams.map((s) => `${s.codec_type}@${Number(s.start_time).toFixed(3)}`);
}

export function decodeErrors(path) {
  return spawnSyncWithin('ffmpeg', ['-v', 'error', '-i', path, '-f', 'null', '-'], { encoding: 'utf8' }).stderr.trim();
}

// What ffprobe reads of a file: decoded video frames, the video stream's and the audio stream's
// durations (null without audio).
export function probe(path) {
  const json = JSON.parse(runSync('ffprobe', ['-v', 'error', '-count_frames', '-show_entries',
    'stream=codec_type,nb_read_frames,duration:format=duration', '-of', 'json', path], { encoding: 'utf8' }));
  const video = json.streams.find((s) => s.codec_type === 'video');
  const audio = json.streams.find((s) => s.codec_type === 'audio');
  return {
    frames: Number(video?.nb_read_frames ?? 0),
    duration: Number(video?.duration ?? json.format?.duration ?? 0),
    audioDuration: audio ? Number(audio.duration ?? json.format?.duration) : null,
  };
}

// An interpolation item of the queue as the Add Task page stores it.
export function interpolationItem(id, clip, outDir, extra = {}) {
  return {
    id,
    type: 'interpolation',
    status: 'pending',
    progress: 0,
    createdAt: '2026-01-01T00:00:00.000Z',
    inputVideo: clip,
    outputPath: outDir,
    outputFileName: 'clip_rife-46_2x.mp4',
    engine: 'rife',
    backend: 'tensorrt',
    model: 'rife-46',
    interpolationMultiplier: 2,
    dimensions: '64x36',
    duration: 2,
    fps: 25,
    encoderSettings: { codec: 'x264', container: 'mp4', preset: 'ultrafast', crf: 35, audioMode: 'copy' },
    ...extra,
  };
}

// An upscaling item of the queue (2x, the ESRGAN engine) as the Add Task page stores it.
export function upscalingItem(id, clip, outDir, extra = {}) {
  return {
    id,
    type: 'upscaling',
    status: 'pending',
    progress: 0,
    createdAt: '2026-01-01T00:00:00.000Z',
    inputVideo: clip,
    outputPath: outDir,
    outputFileName: `${id}.mp4`,
    engine: 'esrgan',
    backend: 'tensorrt',
    model: 'animevideov3.onnx',
    scale: '2x',
    dimensions: '64x36',
    duration: 3,
    fps: 25,
    encoderSettings: { codec: 'x264', container: 'mp4', preset: 'ultrafast', crf: 35, audioMode: 'copy' },
    ...extra,
  };
}

// A pipeline item of the queue (its steps in `extra.pipelineSteps`) as the Add Task page stores it.
export function pipelineItem(id, clip, outDir, extra = {}) {
  return {
    id,
    isPipeline: true,
    status: 'pending',
    progress: 0,
    createdAt: '2026-01-01T00:00:00.000Z',
    inputVideo: clip,
    outputPath: outDir,
    dimensions: '64x36',
    fps: 25,
    ...extra,
  };
}

// What the user picked to make the stored `items` (their input files, studio clips and output
// folders) is picked again in the back end's dialogs through a page of its own, as the user did
// when the items were made: restored work finds its grants in the back end's record. A studio
// item's output folder is its clip's, which nobody picked; `pickFolders: false` leaves every
// output folder unpicked (an item the editor handed back writes beside its input).
export async function pickWhatItemsName(browser, backend, items, pickFolders = true) {
  const files = new Set();
  const folders = new Set();
  for (const item of items) {
    if (item.inputVideo) files.add(item.inputVideo);
    for (const segment of item.studioPlan?.segments ?? []) if (segment.source?.clipPath) files.add(segment.source.clipPath);
    if (item.outputPath && !item.studioPlan && pickFolders) folders.add(item.outputPath);
  }
  // A back end that trusts the shared temporary folder, where the tests keep their files, needs no picks.
  if (!backend.ownTemp || (files.size === 0 && folders.size === 0)) return;
  const { context, page } = await openShellPage(browser, backend);
  try {
    for (const file of files) await pickInDialog(backend, page, file);
    for (const folder of folders) await pickInDialog(backend, page, folder, 'select_output_directory');
  } finally {
    await context.close();
  }
}

// The page with the stored queue `items` in place before its first script, as at start-up.
export async function openWithQueue(browser, backend, items, options = {}) {
  await pickWhatItemsName(browser, backend, items, options.pickFolders !== false);
  const context = await browser.newContext(options.viewport ? { viewport: options.viewport } : {});
  const stored = JSON.stringify({ items, currentJobId: null, stopped: false, stopFlag: false, keepPartialFile: false });
  await context.addInitScript({
    content: `if (!sessionStorage.getItem('e2e-queue-given')) { sessionStorage.setItem('e2e-queue-given', '1'); localStorage.setItem('tavro-queue-state-v1', ${JSON.stringify(stored)}); }`,
  });
  const opened = await openApp(browser, backend, '/App.html', { context, beforeLoad: options.beforeLoad });
  // The first page of a fresh browser can take long on a busy machine: the bound names a page that
  // never shows, not a slow one.
  await opened.page.locator('[data-testid="main-frame"]').waitFor({ timeout: 45000 });
  return opened;
}

export async function showQueue(page) {
  await page.keyboard.press('Control+4');
  await page.getByTestId('queue-page').waitFor({ timeout: 30000 });
}

// The stored queue items.
export async function storedItems(page) {
  return page.evaluate(() => JSON.parse(localStorage.getItem('tavro-queue-state-v1') ?? '{}').items ?? []);
}

// Resolves with the statuses once no stored item is pending or processing any more.
export async function waitForQueueIdle(page, timeout = 60000) {
  const handle = await page.waitForFunction(
    () => {
      const items = JSON.parse(localStorage.getItem('tavro-queue-state-v1') ?? '{}').items ?? [];
      return items.length > 0 && items.every((i) => i.status !== 'pending' && i.status !== 'processing') ? items.map((i) => i.status) : false;
    },
    undefined,
    { timeout, polling: 200 },
  );
  return handle.jsonValue();
}

// Picks `item` from the running page's chart menu, opened by its button `from` (the metric shown).
// The page moves while a job starts (the live preview takes the place of the stage timeline), and a
// click that lands while it moves misses the button: the button is clicked again while its menu is
// closed, until the menu shows the item.
export async function chooseChartMetric(page, running, from, item) {
  const button = running.getByRole('button', { name: from });
  const entry = page.getByRole('menuitem', { name: item });
  for (let attempt = 1; ; attempt++) {
    if ((await button.getAttribute('aria-expanded')) !== 'true') await button.click();
    if (await entry.waitFor({ timeout: 3000 }).then(() => true, () => false)) break;
    if (attempt === 10) throw new Error(`the chart's menu did not show "${item}" after ${attempt} tries`);
  }
  await entry.click();
}
