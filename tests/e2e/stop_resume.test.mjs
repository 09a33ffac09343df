// Stop and pause, then resume. The stop leaves a finished, playable partial file under a partial
// name (never under the output's own name) and the card says how much of the output it holds; the
// resumed item ends with exactly the frames of an uninterrupted run of the same item, in order, its
// video and sound starting together; the processing page's counter only goes forward, the join is a
// step of its own, and the finished page describes the joined file.
//
// The VSPipe stand-in makes every output frame from the input's frames (scaled, or blended for the
// in-between frames of an interpolation), and every input frame has its own brightness, so a frame
// missing, repeated or out of place at the seam shows in a frame-by-frame comparison.
import assert from 'node:assert/strict';
import { existsSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { userFolder } from './harness.mjs';
import {
  decodeErrors, interpolationItem, lumaFrames, makeClip, makeNumberedClip, openWithQueue, probe, psnr, roadSession, showQueue,
  storedItems, streamStarts, upscalingItem, waitForQueueIdle,
} from './road.mjs';
import { expectFiguresAgree, finishedPage } from './finished_page.mjs';
import { followLogs, stopOnProcessingPage, waitForFrames, waitForStopped } from './resume_support.mjs';

const session = roadSession({}, { ownTemp: true });

const FRAME_SECONDS = 1 / 50;
const ENCODING = { codec: 'x264', container: 'mp4', preset: 'ultrafast', crf: 10, audioMode: 'copy' };

// Each job kind with the points where it is stopped (on the processing page) and paused (on its
// card): the engine stand-in writes that many frames of the item's run and then waits, so the stop
// comes at that frame whatever the machine's speed. Odd points leave an interpolation's partial
// output inside a pair of frames made from one source frame.
const KINDS = [
  {
    kind: 'interpolation',
    seconds: 2,
    size: [64, 36],
    outputFrames: 100,
    perSource: 2,
    stopAt: 31,
    pauseAt: 57,
    script: (road, extra = {}) => road.rifeScript({ from_input: true, output_per_input: 2, width: 64, height: 36, fps: '50/1', progress: 'json', frame_delay_ms: 20, ...extra }),
    item: (id, clip, out) => interpolationItem(id, clip, out, { outputFileName: `${id}.mp4`, encoderSettings: ENCODING }),
  },
  {
    kind: 'upscaling',
    seconds: 3,
    size: [128, 72],
    outputFrames: 75,
    perSource: 1,
    stopAt: 26,
    pauseAt: 49,
    script: (road, extra = {}) => road.esrganScript({ from_input: true, width: 128, height: 72, fps: '25/1', progress: 'json', frame_delay_ms: 25, ...extra }),
    item: (id, clip, out) => upscalingItem(id, clip, out, { encoderSettings: ENCODING }),
  },
];

// The engine reports each frame once it has written it, so its report of the point says that every
// frame up to the point is on its way to FFmpeg, and a stop now keeps exactly those.
async function waitForEngineAt(logs, name, frames) {
  await waitForFrames(logs, name, frames);
}

// What a stop left: a sound file under the partial name only, as many frames as the checkpoint
// records, with its sound, and a card percent that is the share of the output it holds.
async function expectPartialOutput(page, out, stopped, outputFrames) {
  const partial = join(out, `${stopped.id}.partial.mp4`);
  assert.ok(!existsSync(join(out, `${stopped.id}.mp4`)), 'a stopped job left a file under the final name');
  assert.ok(existsSync(partial), 'no partial output');
  assert.equal(decodeErrors(partial), '');
  const facts = probe(partial);
  assert.ok(facts.frames > 0 && facts.frames < outputFrames, `partial frames ${facts.frames}`);
  assert.notEqual(facts.audioDuration, null);
  assert.equal(probe(stopped.resumePartialPath).frames, facts.frames);
  assert.equal(stopped.resumeFrame, facts.frames);
  // The total is the page's estimate from the source's length.
  assert.ok(Math.abs(stopped.resumeTotalFrames - outputFrames) <= 2, `total ${stopped.resumeTotalFrames}`);
  const percent = Math.round((facts.frames / stopped.resumeTotalFrames) * 100);
  await page.getByTestId(`queue-card-${stopped.id}`).getByText(`Stopped with partial output ${percent}%`).waitFor({ timeout: 10000 });
  return facts.frames;
}

// Every frame of `file` is the frame of the uninterrupted output at its place; video and sound start
// together and end together.
function expectSameFrames(file, whole, [width, height]) {
  const frames = lumaFrames(file, width, height);
  assert.equal(frames.length, whole.length, `${file}: ${frames.length} frames, uninterrupted ${whole.length}`);
  const worst = frames.map((frame, i) => ({ i, db: psnr(frame, whole[i]) })).sort((a, b) => a.db - b.db)[0];
  assert.ok(worst.db > 30, `${file}: frame ${worst.i} differs from the uninterrupted run's (${worst.db.toFixed(1)} dB)`);
  assert.deepEqual(streamStarts(file), ['video@0.000', 'audio@0.000']);
  const facts = probe(file);
  assert.ok(Math.abs(facts.audioDuration - facts.duration) <= 0.05, `audio ${facts.audioDuration}s, video ${facts.duration}s`);
}

// Records the processing page's frame counter and ETA every 100 ms from now on.
async function watchProgress(page) {
  await page.evaluate(() => {
    window.__progress = [];
    setInterval(() => {
      const text = document.querySelector('[data-testid="processing-running"]')?.textContent ?? '';
      const counter = /Processing frame ([\d,]+) of ([\d,]+) at ([\d.]+) FPS/.exec(text);
      const eta = document.querySelector('[data-testid="metric-ETA"]')?.lastElementChild?.textContent ?? '';
      if (counter) window.__progress.push({ counter: counter.slice(1).map((n) => Number(n.replace(/,/g, ''))), eta });
    }, 100);
  });
}

const watchedProgress = (page) => page.evaluate(() => window.__progress);

// A resumed run's counter starts at the frames kept and counts up to the item's total, never going
// back; its ETA is the time the frames left take at the shown speed, as the counter and speed stood
// at some reading of the last 1.2 s (the ETA is worked out once a second).
function expectProgressOverWhatIsLeft(samples, kept, total) {
  samples.forEach(({ counter: [frame] }, i) => {
    assert.ok(i === 0 || frame >= samples[i - 1].counter[0], `the counter went back: ${JSON.stringify(samples.map((s) => s.counter[0]))}`);
  });
  const seconds = (eta) => {
    const m = /^(?:(\d+)m )?(\d+)s$/.exec(eta);
    return m ? Number(m[1] ?? 0) * 60 + Number(m[2]) : null;
  };
  const timed = samples.filter((s) => seconds(s.eta) !== null && s.counter[2] > 0);
  assert.ok(timed.length >= 3, `too few readings of the counter with an ETA: ${JSON.stringify(samples)}`);
  samples.forEach(({ counter: [frame, of, fps], eta }, i) => {
    assert.ok(frame >= kept && frame <= of && Math.abs(of - total) <= 2, `frame ${frame} of ${of} (kept ${kept}, total ${total})`);
    const left = seconds(eta);
    if (left === null) return;
    const recent = samples.slice(Math.max(0, i - 12), i + 1).filter((s) => s.counter[2] > 0);
    assert.ok(recent.some(({ counter: [f, o, r] }) => left <= (o - f) / r + 1.5),
      `ETA ${eta} for frame ${frame} of ${of} at ${fps} FPS: ${JSON.stringify(samples)}`);
  });
}

describe('stop and resume', () => {
  for (const spec of KINDS) {
    test(`${spec.kind}: stopped and paused items resume to the frames of an uninterrupted run`, async () => {
      const { road, browser } = session;
      const clip = join(userFolder(road.backend), `${spec.kind}-clip.mp4`);
      makeNumberedClip(clip, spec.seconds);
      const out = userFolder(road.backend, join('Videos', 'out'));
      spec.script(road);
      const logs = [];
      const follow = followLogs(logs);
      const ids = { whole: `${spec.kind}-whole`, stopped: `${spec.kind}-stopped`, paused: `${spec.kind}-paused` };
      const { page, context, messages } = await openWithQueue(browser, road.backend,
        [spec.item(ids.whole, clip, out), spec.item(ids.stopped, clip, out), spec.item(ids.paused, clip, out)], { beforeLoad: follow });
      await showQueue(page);
      await page.getByRole('button', { name: 'Start Processing' }).click();

      // Stopped on the processing page; the engine of the run before has read its script.
      await waitForFrames(logs, `${ids.whole}.partial.mp4`, 1);
      spec.script(road, { hang_after_frames: spec.stopAt });
      await waitForEngineAt(logs, `${ids.stopped}.partial.mp4`, spec.stopAt);
      await stopOnProcessingPage(page);
      assert.equal(await expectPartialOutput(page, out, await waitForStopped(page, ids.stopped), spec.outputFrames), spec.stopAt);

      // Resumed; then the next item is paused on its card.
      spec.script(road);
      await page.getByTestId(`queue-card-${ids.stopped}`).getByRole('button', { name: 'Resume' }).click();
      await waitForFrames(logs, `${ids.stopped}.partial.mp4`, 1, true);
      spec.script(road, { hang_after_frames: spec.pauseAt });
      await waitForEngineAt(logs, `${ids.paused}.partial.mp4`, spec.pauseAt);
      await showQueue(page);
      await page.getByTestId(`queue-card-${ids.paused}`).getByRole('button', { name: 'Pause' }).click();
      const paused = await waitForStopped(page, ids.paused);
      const pausedFrames = await expectPartialOutput(page, out, paused, spec.outputFrames);
      assert.equal(pausedFrames, spec.pauseAt);
      // Slower, so that the processing page's counter and ETA can be watched along the run.
      spec.script(road, { frame_delay_ms: 250 });

      // Resumed alone: the processing page counts only this run's one item; its finished page counts
      // the joined file's frames, of which the run wrote those after the kept ones, at the speed of
      // its processing step, and shows the join as a step of its own.
      await watchProgress(page);
      await page.getByTestId(`queue-card-${ids.paused}`).getByRole('button', { name: 'Resume' }).click();
      // The counter shows once the resumed run's engine writes frames, however long its start took.
      await waitForFrames(logs, `${ids.paused}.partial.mp4`, 1, true);
      const running = page.getByTestId('processing-running');
      await running.getByText(/Processing frame \d+ of/).waitFor();
      // One item in this run: no "Item N of M" counting the items of earlier runs.
      assert.doesNotMatch(await running.innerText(), /Item \d+ of \d+/);
      const shown = await finishedPage(page);
      assert.deepEqual(await waitForQueueIdle(page), ['completed', 'completed', 'completed'], messages.join('\n'));
      const kept = Math.floor(pausedFrames / spec.perSource) * spec.perSource;
      expectProgressOverWhatIsLeft(await watchedProgress(page), kept, spec.outputFrames);
      expectFiguresAgree(shown, { frames: spec.outputFrames, runFrames: spec.outputFrames - kept });
      assert.deepEqual(shown.segments.slice(-2).map((s) => s.label), ['Processing', 'Finalizing'], JSON.stringify(shown));
      assert.equal(shown.output?.path, join(out, `${ids.paused}.mp4`));

      const whole = lumaFrames(join(out, `${ids.whole}.mp4`), ...spec.size);
      assert.equal(whole.length, spec.outputFrames);
      expectSameFrames(join(out, `${ids.stopped}.mp4`), whole, spec.size);
      expectSameFrames(join(out, `${ids.paused}.mp4`), whole, spec.size);
      // The partial files are part of the finished ones now.
      assert.ok(!existsSync(join(out, `${ids.stopped}.partial.mp4`)) && !existsSync(join(out, `${ids.paused}.partial.mp4`)));
      const items = await storedItems(page);
      assert.ok(items.every((item) => item.resumePartialPath === undefined));
      await context.close();
    });
  }

  test('an unreadable checkpoint is refused and the whole source runs', async () => {
    const { road, browser } = session;
    const clip = join(userFolder(road.backend), 'clip2.mp4');
    makeClip(clip, 1);
    const out = userFolder(road.backend, join('Videos', 'out'));
    road.rifeScript({ width: 64, height: 36, fps: '50/1', frames_per_input_second: 50 });
    // What a killed FFmpeg leaves of an MP4 beside its output: the first box only.
    const broken = join(out, 'refused.partial.mp4');
    writeFileSync(broken, Buffer.from('0000001c667479706973366d0000020069736f6d69736f32617663316d703431', 'hex'));
    const item = interpolationItem('job-e2e-broken', clip, out, {
      outputFileName: 'refused.mp4', duration: 1, status: 'stopped', resumePartialPath: broken, resumeFrame: 20, resumeTotalFrames: 50,
      resumeSeconds: 0.4, resumeOriginalInputVideo: clip, resumeFinalOutputPath: join(out, 'refused.mp4'),
    });
    const { page, context, messages } = await openWithQueue(browser, road.backend, [item]);
    await showQueue(page);
    await page.getByRole('button', { name: 'Resume', exact: true }).click();
    assert.deepEqual(await waitForQueueIdle(page), ['completed'], messages.join('\n'));
    // No record says the application made the planted checkpoint, so the run writes no file over it
    // (its output and partial take the next free name) and the page names the file it wrote.
    const [done] = await storedItems(page);
    assert.equal(done.outputFileName, 'refused (2).mp4');
    const result = probe(join(out, done.outputFileName));
    assert.equal(result.frames, 50);
    assert.ok(Math.abs(result.duration - 1) <= FRAME_SECONDS + 1e-6, `duration ${result.duration}`);
    await context.close();
  });
});
