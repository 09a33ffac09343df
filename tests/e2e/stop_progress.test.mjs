// A stop keeps what its encoder was still finishing, however long that takes while it makes
// progress, and a stop that could keep nothing says so: the card promises no partial output, Resume
// starts over and the counter starts from the first frame. The processing page shows a confirmed
// stop at once, and every run shows its encoder's final step without counting it in the speed.
//
// The encoder is held back from the outside, so its tail takes as long as the test says on any
// machine: it is frozen and let go only for one frame, or one tick of processor time, at a time.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { makeNumberedClip, openWithQueue, probe, roadSession, showQueue, storedItems, upscalingItem, waitForQueueIdle } from './road.mjs';
import { followLogs, stopOnProcessingPage, waitForFrames } from './resume_support.mjs';
import { sleep, until } from './until.mjs';

const session = roadSession({}, { ownTemp: true });

const FRAMES = 75;

// The user's media folder under the test home, outside the back end's own folders.
function videosFolder(backend) {
  const folder = join(backend.home, 'Videos');
  mkdirSync(join(folder, 'out'), { recursive: true });
  return folder;
}

function stat(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const fields = text.slice(text.lastIndexOf(')') + 2).split(' ');
    return { ppid: Number(fields[1]), state: fields[0], ticks: Number(fields[11]) + Number(fields[12]) };
  } catch {
    return null;
  }
}

const gone = (pid) => {
  const s = stat(pid);
  return !s || s.state === 'Z';
};

// The back end's FFmpeg that writes `name`.
function encoderWriting(backend, name) {
  return until(`an FFmpeg that writes ${name}`, () => {
    for (const entry of readdirSync('/proc')) {
      if (!/^\d+$/.test(entry)) continue;
      const pid = Number(entry);
      if (stat(pid)?.ppid !== backend.child.pid) continue;
      let cmdline = '';
      try {
        cmdline = readFileSync(`/proc/${pid}/cmdline`, 'utf8');
      } catch {
        continue;
      }
      if (cmdline.startsWith('ffmpeg') && cmdline.includes(name)) return pid;
    }
  }, 30000, { every: 25 });
}

// The first CPU this process may run on.
function firstAllowedCpu() {
  const list = /^Cpus_allowed_list:\s*(\d+)/m.exec(readFileSync('/proc/self/status', 'utf8'));
  return list ? list[1] : '0';
}

// Freezes the encoder `pid`; with a `period`, lets it go every period for one more tick of
// processor time (`pace` sets or changes the period later), or, given its `output`, until one more
// frame is in that file (it grows: each frame is a fragment of its own, handed to the file at once)
// and then holds it a period for each frame it wrote, so that the time does not depend on how much
// a tick encodes. Its threads share one CPU, so that a
// tick is about the same work on any machine: x264 starts a thread per half CPU, and on many
// CPUs they would do several ticks' work between two readings. `release` lets it run freely again.
function brake(pid, period = null, output = null) {
  const size = () => {
    try {
      return statSync(output).size;
    } catch {
      return 0;
    }
  };
  // The frames in the output: one fragment ('moof' box) each.
  const frames = () => {
    let count = 0;
    try {
      const data = readFileSync(output);
      for (let at = 0; at + 8 <= data.length; ) {
        const length = data.readUInt32BE(at);
        if (data.toString('latin1', at + 4, at + 8) === 'moof') count += 1;
        if (length < 8) break;
        at += length;
      }
    } catch {}
    return count;
  };
  let shown = 0;
  const pinned = spawnSync('taskset', ['--all-tasks', '--cpu-list', '--pid', firstAllowedCpu(), String(pid)], { stdio: 'ignore' });
  assert.equal(pinned.status, 0, `could not pin FFmpeg ${pid} to one CPU`);
  process.kill(pid, 'SIGSTOP');
  let done = false;
  let running = null;
  const loop = async () => {
    while (period && !done && !gone(pid)) {
      // A period for each frame the last step wrote (a loaded machine may see a few at once), but
      // never as long as a stop waits for an encoder without progress.
      const written = output ? frames() : 1;
      await sleep(Math.min(period * Math.max(1, written - shown), 4000));
      shown = written;
      const before = stat(pid);
      if (!before || done) break;
      try {
        process.kill(pid, 'SIGCONT');
        if (output) {
          // Watched without a pause for its first 50 ms: a small frame takes less than a timer's tick.
          const bytes = size();
          const started = Date.now();
          while (size() === bytes && !gone(pid) && Date.now() < started + 50);
          for (const deadline = started + 30000; size() === bytes && !gone(pid) && Date.now() < deadline; ) await sleep(1);
        } else {
          for (let i = 0; i < 500 && (stat(pid)?.ticks ?? Infinity) <= before.ticks; i++) await sleep(1);
        }
        process.kill(pid, 'SIGSTOP');
      } catch {
        break;
      }
    }
  };
  if (period) running = loop();
  return {
    pace(ms) {
      const idle = !period;
      period = ms;
      if (idle) running = loop();
    },
    async release() {
      done = true;
      await running;
      try {
        process.kill(pid, 'SIGCONT');
      } catch {}
    },
  };
}

async function storedItem(page, id) {
  return (await storedItems(page)).find((item) => item.id === id);
}

// Waits until the stored item is stopped and its stop is recorded (the card offers Resume).
async function waitForStop(page, id, timeout = 90000) {
  const card = page.getByTestId(`queue-card-${id}`);
  await card.getByRole('button', { name: 'Resume' }).waitFor({ timeout });
  const item = await storedItem(page, id);
  assert.equal(item.status, 'stopped');
  return item;
}

// Starts the queue with the one item `id` (with `extra`) whose engine writes 30 frames and then
// waits; answers the page, the logs, the paths and FFmpeg's process id once the engine is there.
async function runUntilFrame30(id, size, extra = {}) {
  const { road, browser } = session;
  const videos = videosFolder(road.backend);
  const clip = join(videos, `${id}.mp4`);
  makeNumberedClip(clip, 3);
  const out = join(videos, 'out');
  const script = (extra = {}) => road.esrganScript({ from_input: true, width: size[0], height: size[1], fps: '25/1', progress: 'json', frame_delay_ms: 10, ...extra });
  script({ hang_after_frames: 30 });
  const logs = [];
  // x264 holds its look-ahead frames back: the stop leaves it a tail to encode.
  const item = upscalingItem(id, clip, out, { encoderSettings: { codec: 'x264', container: 'mp4', preset: 'medium', crf: 20, audioMode: 'copy' }, ...extra });
  const opened = await openWithQueue(browser, road.backend, [item], { beforeLoad: followLogs(logs) });
  await showQueue(opened.page);
  await opened.page.getByRole('button', { name: 'Start Processing' }).click();
  await waitForFrames(logs, `${id}.partial.mp4`, 30);
  const encoder = await encoderWriting(road.backend, `${id}.partial.mp4`);
  return { ...opened, logs, out, script, encoder };
}

describe('a stop and its partial output', () => {
  test('an encoder that takes long to finish its file but keeps at it keeps the partial output; the page shows the stop at once', async () => {
    const id = 'slow-tail';
    // One encoder thread, so that the frames leave x264 one at a time (with a thread per frame
    // they leave in bursts).
    const { page, context, out, encoder } = await runUntilFrame30(id, [960, 540], { ffmpegParams: '-c:v libx264 -preset medium -threads 1 -crf 20' });
    // Frozen from before the stop, then let go a frame at a time, a second for each: the 30 frames
    // x264 holds back take about 30 s to reach the file, longer than the ten seconds a stop gives
    // an encoder that makes no progress, however much the machine encodes in a tick.
    const held = brake(encoder, 1000, join(out, `${id}.partial.mp4`));
    try {
      await stopOnProcessingPage(page);
      // The page says so at once: the header's button and the status line, not the frame counter.
      const running = page.getByTestId('processing-running');
      await running.getByRole('button', { name: 'Stopping…' }).waitFor({ timeout: 1500 });
      assert.ok(await running.getByRole('button', { name: 'Stopping…' }).isDisabled());
      await page.getByTestId('processing-status').getByText(/^Stopping…/).waitFor({ timeout: 1500 });
      const started = Date.now();
      // A frame's encoding takes seconds where a tick encodes little.
      const stopped = await waitForStop(page, id, 300000);
      assert.ok(Date.now() - started > 10000, `the encoder finished within ${Date.now() - started} ms: the brake did not hold`);

      const partial = join(out, `${id}.partial.mp4`);
      assert.ok(existsSync(partial), 'no partial output');
      assert.equal(probe(partial).frames, 30);
      assert.equal(stopped.resumeFrame, 30);
      assert.ok(stopped.resumePartialPath);
      await page.getByTestId(`queue-card-${id}`).getByText(`Stopped with partial output ${Math.round((30 / stopped.resumeTotalFrames) * 100)}%`).waitFor({ timeout: 10000 });
    } finally {
      await held.release();
      await context.close();
    }
  });

  test('a stop that could keep nothing promises nothing: Resume starts over and counts from the first frame', async () => {
    const id = 'nothing-kept';
    const { page, context, out, script, encoder } = await runUntilFrame30(id, [128, 72]);
    // Frozen for good: the stop gives up on it and no partial output remains.
    const held = brake(encoder);
    let stopped;
    try {
      await stopOnProcessingPage(page);
      stopped = await waitForStop(page, id);
    } finally {
      await held.release();
    }
    assert.ok(!existsSync(join(out, `${id}.partial.mp4`)));
    assert.equal(stopped.resumePartialPath, undefined);
    assert.ok(!(stopped.resumeFrame > 0), `resumeFrame ${stopped.resumeFrame}`);
    const card = page.getByTestId(`queue-card-${id}`);
    await card.getByTestId('queue-card-no-checkpoint').getByText('Stopped without partial output: Resume starts over from the beginning').waitFor({ timeout: 10000 });
    assert.equal(await card.getByText(/Stopped with partial output/).count(), 0);
    const resume = card.getByRole('button', { name: 'Resume' });
    assert.match(await resume.getAttribute('title'), /Starts over from the beginning/);

    // Resumed: the whole input runs, and the counter starts from the start.
    script({ frame_delay_ms: 40 });
    await page.evaluate(() => {
      window.__counters = [];
      setInterval(() => {
        const text = document.querySelector('[data-testid="processing-running"]')?.textContent ?? '';
        const counter = /Processing frame ([\d,]+) of ([\d,]+)/.exec(text);
        if (counter) window.__counters.push(Number(counter[1].replace(/,/g, '')));
      }, 50);
    });
    await resume.click();
    assert.deepEqual(await waitForQueueIdle(page, 90000), ['completed']);
    const counters = await page.evaluate(() => window.__counters);
    assert.ok(counters.length > 0 && counters[0] < 30, `the counter started at ${counters[0]}: ${JSON.stringify(counters)}`);
    assert.equal(probe(join(out, `${id}.mp4`)).frames, FRAMES);
    await context.close();
  });

  test('a run shows its encoder finishing the file, and the speed shown leaves that step out', async () => {
    const { road, browser } = session;
    const id = 'shown-tail';
    const videos = videosFolder(road.backend);
    const clip = join(videos, `${id}.mp4`);
    makeNumberedClip(clip, 3);
    const out = join(videos, 'out');
    // Small frames: the engine's whole output fits in the pipes while the encoder is held back.
    road.esrganScript({ from_input: true, width: 64, height: 36, fps: '25/1', progress: 'json', frame_delay_ms: 20 });
    const logs = [];
    const item = upscalingItem(id, clip, out, { encoderSettings: { codec: 'x264', container: 'mp4', preset: 'medium', crf: 20, audioMode: 'copy' } });
    const { page, context } = await openWithQueue(browser, road.backend, [item], { beforeLoad: followLogs(logs) });
    await showQueue(page);
    await page.getByRole('button', { name: 'Start Processing' }).click();
    await waitForFrames(logs, `${id}.partial.mp4`, 10);
    // Frozen until the engine has written its last frame, then let go a tick at a time: the tail
    // is the encoder's whole remaining work, done in steps that it reports, on any machine.
    const held = brake(await encoderWriting(road.backend, `${id}.partial.mp4`));
    try {
      await page.evaluate(() => {
        window.__readings = [];
        setInterval(() => {
          const status = document.querySelector('[data-testid="processing-status"]')?.textContent ?? '';
          const fps = document.querySelector('[data-testid="metric-FPS"]')?.textContent ?? '';
          window.__readings.push({ status, fps });
        }, 50);
      });
      await page.getByTestId('processing-status').getByText('Encoding final output...').waitFor({ timeout: 30000 });
      held.pace(700);
      assert.deepEqual(await waitForQueueIdle(page, 90000), ['completed']);
    } finally {
      await held.release();
    }
    const readings = await page.evaluate(() => window.__readings);
    const tail = readings.filter((reading) => reading.status === 'Encoding final output...');
    assert.ok(tail.length >= 5, JSON.stringify(readings));
    assert.equal(new Set(tail.map((reading) => reading.fps)).size, 1, `the speed changed during the tail: ${JSON.stringify(tail)}`);
    assert.equal(probe(join(out, `${id}.mp4`)).frames, FRAMES);
    await context.close();
  });
});
