// A stop or an exit that gives up on a frozen encoder keeps the frames it had written: the partial
// output plays, the job's answer and the card say how many frames were kept, and the stop ends
// within its bound while another FFmpeg of the application (a GIF encode) works beside it.
//
// The encoder is frozen from the outside (SIGSTOP) once the partial output holds the engine's frames.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { runSync } from '../support/run_child_sync.mjs';
import { sharedBrowser, userFolder } from './harness.mjs';
import { decodeErrors, makeNumberedClip, openWithQueue, probe, showQueue, startRoadBackend, storedItems, upscalingItem } from './road.mjs';
import { cmdline, descendants, sleep, until } from './process_watch.mjs';
import { followLogs, stopOnProcessingPage, waitForFrames } from './resume_support.mjs';

const perFile = sharedBrowser();

// The engine writes this many frames of the 20 s input and then waits.
const WRITTEN = 120;

// The back end's FFmpeg whose command names `name`.
function ffmpegNaming(backend, name) {
  return descendants(backend.child.pid).find((p) => p.name === 'ffmpeg' && cmdline(p.pid).some((arg) => arg.includes(name)));
}

// The answers the page receives that carry a stopped job's text.
function followStopAnswers(answers) {
  return (page) => page.on('websocket', (ws) => ws.on('framereceived', ({ payload }) => {
    const text = String(payload);
    if (text.includes('Pipeline stopped')) answers.push(text);
  }));
}

// Frames the partial output holds, 0 while it cannot be read.
function framesIn(path) {
  try {
    return probe(path).frames;
  } catch {
    return 0;
  }
}

// A 20 s job whose encoder is frozen once its partial output holds most of the engine's frames.
// Answers the road, the page, what it received, the partial's path, the frames it holds and the
// frozen encoder.
async function frozenMidJob(id) {
  const road = await startRoadBackend({}, { ownTemp: true });
  const videos = userFolder(road.backend);
  const clip = join(videos, `${id}.mp4`);
  makeNumberedClip(clip, 20);
  const out = userFolder(road.backend, join('Videos', 'out'));
  road.esrganScript({ from_input: true, width: 128, height: 72, fps: '25/1', progress: 'json', frame_delay_ms: 5, hang_after_frames: WRITTEN });
  const logs = [];
  const answers = [];
  const item = upscalingItem(id, clip, out, { duration: 20 });
  let opened = null;
  try {
    opened = await openWithQueue(perFile.browser, road.backend, [item], {
      beforeLoad: (page) => {
        followLogs(logs)(page);
        followStopAnswers(answers)(page);
      },
    });
    await showQueue(opened.page);
    await opened.page.getByRole('button', { name: 'Start Processing' }).click();
    const partial = join(out, `${id}.partial.mp4`);
    await waitForFrames(logs, `${id}.partial.mp4`, WRITTEN);
    // The encoder holds some frames back (its threads, and the fragment closed by the next frame):
    // it is frozen once what reached the file stops growing.
    let seen = 0;
    await until('the partial output to hold the engine\'s frames', () => {
      const now = framesIn(partial);
      const settled = now >= 60 && now === seen;
      seen = now;
      return settled;
    }, 30000);
    const encoder = await until('the encoder', () => ffmpegNaming(road.backend, `${id}.partial.mp4`));
    process.kill(encoder.pid, 'SIGSTOP');
    const frames = framesIn(partial);
    return { road, ...opened, answers, out, partial, frames, encoder };
  } catch (error) {
    await opened?.context.close().catch(() => {});
    await road.stop();
    throw error;
  }
}

const plays = (partial, frames) => {
  assert.ok(existsSync(partial), 'the partial output was removed');
  assert.equal(probe(partial).frames, frames);
  assert.equal(decodeErrors(partial), '');
};

describe('a stop that gives up on a frozen encoder', () => {
  test('keeps the partial output that plays, and the answer and the card say how many frames it kept', async () => {
    const id = 'frozen-stop';
    const { road, page, context, answers, partial, frames, encoder } = await frozenMidJob(id);
    try {
      await stopOnProcessingPage(page);
      await showQueue(page);
      const card = page.getByTestId(`queue-card-${id}`);
      await card.getByRole('button', { name: 'Resume' }).waitFor({ timeout: 90000 });
      plays(partial, frames);
      const answer = await until('the job\'s answer', () => answers.find((a) => a.includes('Pipeline stopped')), 10000);
      assert.match(answer, new RegExp(`Pipeline failed: Pipeline stopped: processing was cancelled; partial output kept with ${frames} frames at `));
      const stopped = (await storedItems(page)).find((item) => item.id === id);
      assert.equal(stopped.status, 'stopped');
      assert.equal(stopped.resumeFrame, frames);
      await card.getByText(`(${frames} frames kept)`).waitFor({ timeout: 10000 });
    } finally {
      try {
        process.kill(encoder.pid, 'SIGCONT');
      } catch {}
      await context.close();
      await road.stop();
    }
  });

  test('an exit keeps the partial output that plays', async () => {
    const { road, context, partial, frames, encoder } = await frozenMidJob('frozen-exit');
    try {
      road.backend.child.kill('SIGTERM');
      await road.backend.exited;
      plays(partial, frames);
    } finally {
      try {
        process.kill(encoder.pid, 'SIGCONT');
      } catch {}
      await context.close().catch(() => {});
      await road.stop();
    }
  });

  test('ends within its bound while a GIF encode of the application works beside it', async () => {
    const id = 'frozen-beside-gif';
    const { road, page, context, out, encoder } = await frozenMidJob(id);
    // A minute of larger frames beside the output, in the folder the user picked: the GIF encode
    // works for long, and a brake makes sure it does.
    const long = join(out, `${id}-long.mp4`);
    runSync('ffmpeg', ['-y', '-v', 'error', '-f', 'lavfi', '-i', 'testsrc=size=640x480:rate=25:duration=60', '-c:v', 'libx264', '-preset', 'ultrafast', long]);
    let gif = null;
    let braking = true;
    try {
      let answered = null;
      const encoding = page.evaluate(([input, output]) => window.__TAVRO_SHELL_INTERNALS__.invoke('encode_to_gif', { inputPath: input, outputPath: output }).catch(String),
        [long, join(out, `${id}.gif`)]).catch(String).then((answer) => { answered = answer; });
      gif = await until('the GIF encode', () => ffmpegNaming(road.backend, `${id}-long.mp4`) ?? (answered !== null && { answered }));
      assert.ok(gif.pid, `encode_to_gif answered ${JSON.stringify(gif.answered)} before its FFmpeg was seen`);
      // Let go for a moment every 200 ms: it works, slowly, for far longer than a stop may take.
      const brake = (async () => {
        while (braking) {
          try {
            process.kill(gif.pid, 'SIGSTOP');
            await sleep(190);
            process.kill(gif.pid, 'SIGCONT');
            await sleep(10);
          } catch {
            break;
          }
        }
      })();
      const started = Date.now();
      await stopOnProcessingPage(page);
      await showQueue(page);
      await page.getByTestId(`queue-card-${id}`).getByRole('button', { name: 'Resume' }).waitFor({ timeout: 120000 });
      const took = Date.now() - started;
      braking = false;
      await brake;
      assert.ok(took < 40000, `the stop took ${took} ms`);
      await encoding;
    } finally {
      braking = false;
      for (const pid of [encoder.pid, gif?.pid])
        try {
          if (pid) process.kill(pid, 'SIGCONT');
        } catch {}
      await context.close();
      await road.stop();
    }
  });
});
