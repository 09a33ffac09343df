// The Discord presence over the real back end: a fake Discord client on a Unix socket receives the
// handshake and the activities that a queued job produces, in order; a Discord that never answers
// delays neither the job nor the exit; with the presence switched off nothing reaches it.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { OP, startFakeDiscord } from './fakeDiscord.mjs';
import { launchBrowser, openApp, pickInDialog, startBackend, userFolder } from './harness.mjs';
import { installStandinRuntime } from './road.mjs';
import { until } from './until.mjs';


let browser;
let work;

before(async () => {
  work = mkdtempSync(join(tmpdir(), 'tavro-e2e-presence-'));
  mkdirSync(join(work, 'src', 'inference'), { recursive: true });
  execFileSync('ffmpeg', ['-y', '-v', 'error', '-f', 'lavfi', '-i', 'testsrc=size=64x36:rate=25', '-frames:v', '6', '-pix_fmt', 'yuv420p', join(work, 'clip.mp4')]);
  writeFileSync(join(work, 'src', 'inference', 'color_fix.py'), JSON.stringify({ width: 64, height: 36, fps: '25/1', frames: 6 }));
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  if (work) rmSync(work, { recursive: true, force: true });
});

// A back end whose user keeps the clip in the home's Videos, with an output folder beside it.
async function backendFor(discord) {
  const backend = await startBackend({ XDG_RUNTIME_DIR: discord.dir }, { cwd: work, ownTemp: true });
  installStandinRuntime(backend);
  copyFileSync(join(work, 'clip.mp4'), join(userFolder(backend), 'clip.mp4'));
  mkdirSync(join(userFolder(backend), 'out'));
  return backend;
}

function item(backend, name) {
  return {
    id: `job-presence-${name}`,
    isPipeline: true,
    status: 'pending',
    progress: 0,
    createdAt: '2026-01-01T00:00:00.000Z',
    inputVideo: join(userFolder(backend), 'clip.mp4'),
    outputPath: join(userFolder(backend), 'out'),
    outputFileName: `${name}.mp4`,
    dimensions: '64x36',
    duration: 0.24,
    fps: 25,
    encoderSettings: { codec: 'x264', container: 'mp4', preset: 'ultrafast', crf: 35 },
    pipelineSteps: [{ id: 'step-1', order: 0, type: 'color_fix', engine: 'color_fix', status: 'pending', progress: 0 }],
  };
}

// Opens the main page with one queued item (and the given settings), waits until `ready`, runs
// the queue and answers the item's final status.
async function runJob(backend, name, { settings, ready } = {}) {
  const context = await browser.newContext();
  const queued = item(backend, name);
  const stored = JSON.stringify({ items: [queued], currentJobId: null, stopped: false, stopFlag: false, keepPartialFile: false });
  const setSettings = settings ? `localStorage.setItem('tavro-settings', ${JSON.stringify(JSON.stringify(settings))});` : '';
  await context.addInitScript({
    content: `if (!sessionStorage.getItem('e2e-queue-given')) { sessionStorage.setItem('e2e-queue-given', '1'); localStorage.setItem('tavro-queue-state-v1', ${JSON.stringify(stored)}); ${setSettings} }`,
  });
  const { page, messages } = await openApp(browser, backend, '/App.html', { context });
  await page.locator('[data-testid="main-frame"]').waitFor({ timeout: 15000 });
  // The user picked the clip and the output folder when the item was made.
  await pickInDialog(backend, page, queued.inputVideo);
  await pickInDialog(backend, page, queued.outputPath, 'select_output_directory');
  await ready?.(page);
  await page.keyboard.press('Control+4');
  await page.getByTestId('queue-page').waitFor({ timeout: 15000 });
  await page.getByRole('button', { name: 'Start Processing' }).click();
  const status = await page.waitForFunction(
    () => {
      const queued = JSON.parse(localStorage.getItem('tavro-queue-state-v1') ?? '{}').items?.[0];
      return queued && queued.status !== 'pending' && queued.status !== 'processing' ? queued.status : false;
    },
    undefined,
    { timeout: 60000 },
  );
  const result = await status.jsonValue();
  return { result, messages, close: () => context.close() };
}

describe('discord presence', () => {
  test('the fake Discord receives the handshake and the activities of a job, in order, and the exit clears them', async () => {
    const discord = await startFakeDiscord('normal');
    const backend = await backendFor(discord);
    try {
      const run = await runJob(backend, 'normal', {
        // The page connects once it is idle; the run's presence is sent only once connected.
        ready: () => until('the initial activity', () => discord.activities().length >= 1, 15000),
      });
      assert.equal(run.result, 'completed', run.messages.join('\n'));
      await until('the idle presence after the run', () => discord.activities().at(-1)?.state === 'Idle', 15000);
      await run.close();

      assert.equal(discord.frames[0].op, OP.HANDSHAKE);
      assert.equal(discord.frames[0].body.v, 1);
      assert.match(discord.frames[0].body.client_id, /^\d+$/);
      const acts = discord.activities();
      const lines = acts.map((a) => `${a.details} | ${a.state}`);
      assert.equal(lines[0], 'Idle | AI Video Enhancement', lines.join('\n'));
      assert.equal(lines[1], 'Processing 1 job | tavro — AI Video Enhancement', lines.join('\n'));
      const step = lines.findIndex((l) => l.startsWith('[1/1] Color Fix · Default'));
      assert.ok(step > 1, lines.join('\n'));
      assert.equal(lines.at(-1), 'tavro — AI Video Enhancement | Idle', lines.join('\n'));
      // One connection; every later activity carries the connection's start (the initial one reads
      // the clock again, moments later) and every one the product's image.
      assert.equal(discord.connections(), 1);
      const start = acts[1].timestamps.start;
      assert.ok([0, 1].includes(acts[0].timestamps.start - start));
      for (const a of acts) {
        if (a !== acts[0]) assert.equal(a.timestamps.start, start);
        assert.deepEqual(a.assets, { large_image: 'tavro_logo', large_text: 'tavro' });
      }

      await backend.stop();
      const tail = discord.frames.slice(-2);
      assert.equal(tail[0].body.cmd, 'SET_ACTIVITY');
      assert.equal(tail[0].body.args.activity, undefined, 'the exit clears the presence');
      assert.equal(tail[1].op, OP.CLOSE);
    } finally {
      await backend.stop();
      await discord.stop();
    }
  });

  test('a Discord that never answers delays neither the job nor the exit', async () => {
    const discord = await startFakeDiscord('mute');
    const backend = await backendFor(discord);
    try {
      const run = await runJob(backend, 'mute', { ready: () => until('the handshake', () => discord.frames.length >= 1, 15000) });
      assert.equal(run.result, 'completed', run.messages.join('\n'));
      await run.close();
      // The exit comes while the back end may still wait for the handshake reply.
      const t0 = Date.now();
      await backend.stop();
      const exitMs = Date.now() - t0;
      // Generous: the figure itself is in scripts/bench.
      assert.ok(exitMs < 10000, `exit took ${exitMs} ms`);
    } finally {
      await backend.stop();
      await discord.stop();
    }
  });

  test('with the presence switched off nothing reaches Discord', async () => {
    const discord = await startFakeDiscord('normal');
    const backend = await backendFor(discord);
    try {
      const run = await runJob(backend, 'off', { settings: { discordRpc: false } });
      assert.equal(run.result, 'completed', run.messages.join('\n'));
      await run.close();
      await backend.stop();
      assert.equal(discord.connections(), 0);
      assert.deepEqual(discord.frames, []);
    } finally {
      await backend.stop();
      await discord.stop();
    }
  });
});
