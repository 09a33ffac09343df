// Stop at about half, then resume: the stop leaves a readable partial output, and the resumed item
// ends with the same video as an uninterrupted run of the same item (frames, duration within one
// frame, audio over the whole length).
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { interpolationItem, makeClip, openWithQueue, probe, roadSession, showQueue, storedItems, waitForQueueIdle } from './road.mjs';

const session = roadSession();

const FRAME_SECONDS = 1 / 50;

describe('stop and resume', () => {
  test('a resumed item ends equal to an uninterrupted run', async () => {
    const { road, browser } = session;
    const clip = join(road.work, 'clip.mp4');
    makeClip(clip, 2);
    const out = join(road.work, 'out');
    road.rifeScript({ width: 64, height: 36, fps: '50/1', frames_per_input_second: 50, frame_delay_ms: 40 });
    // The back end's log lines, as the page receives them.
    const logs = [];
    const follow = (p) => p.on('websocket', (ws) => ws.on('framereceived', ({ payload }) => {
      try {
        const message = JSON.parse(String(payload));
        if (message.event === 'ffmpeg-log') logs.push(String(message.payload));
      } catch {}
    }));
    const { page, context, messages } = await openWithQueue(browser, road.backend, [
      interpolationItem('job-e2e-whole', clip, out, { outputFileName: 'whole.mp4' }),
      interpolationItem('job-e2e-stopped', clip, out, { outputFileName: 'stopped.mp4' }),
    ], { beforeLoad: follow });
    await showQueue(page);
    await page.getByRole('button', { name: 'Start Processing' }).click();

    // The second item runs: stop it once FFmpeg has about 40 of its 100 frames.
    const framesOfSecond = () => {
      const from = logs.findIndex((line) => line.includes('stopped.mp4'));
      if (from < 0) return 0;
      let frames = 0;
      for (const line of logs.slice(from)) for (const m of line.matchAll(/frame=\s*(\d+)/g)) frames = Number(m[1]);
      return frames;
    };
    for (const deadline = Date.now() + 60000; framesOfSecond() < 40; await new Promise((r) => setTimeout(r, 50)))
      assert.ok(Date.now() < deadline, `the second item never got to 40 frames\n${logs.join('\n')}`);
    await page.getByTestId('processing-running').getByRole('button', { name: 'Stop' }).click();
    await page.getByRole('dialog').getByRole('button', { name: 'Stop' }).click();

    const stopped = await page.waitForFunction(() => {
      const item = (JSON.parse(localStorage.getItem('tavro-queue-state-v1') ?? '{}').items ?? [])[1];
      return item?.status === 'stopped' && item.resumePartialPath ? item : false;
    }, undefined, { timeout: 30000, polling: 100 });
    const checkpoint = (await stopped.jsonValue()).resumePartialPath;
    // The partial output is a finished file: readable, part of the video, with its audio.
    const partial = probe(checkpoint);
    assert.ok(partial.frames >= 40 && partial.frames < 100, `partial frames ${partial.frames}\n${logs.join('\n')}`);
    assert.ok(partial.audioDuration !== null);

    await showQueue(page);
    await page.getByRole('button', { name: 'Resume', exact: true }).click();
    assert.deepEqual(await waitForQueueIdle(page), ['completed', 'completed'], messages.join('\n'));

    const whole = probe(join(out, 'whole.mp4'));
    const resumed = probe(join(out, 'stopped.mp4'));
    assert.equal(whole.frames, 100);
    assert.ok(Math.abs(resumed.frames - whole.frames) <= 1, `resumed ${resumed.frames} frames`);
    assert.ok(Math.abs(resumed.duration - whole.duration) <= FRAME_SECONDS + 1e-6, `durations ${resumed.duration} ${whole.duration}`);
    assert.ok(resumed.audioDuration !== null && Math.abs(resumed.audioDuration - resumed.duration) <= 0.05, `audio ${resumed.audioDuration}`);
    const items = await storedItems(page);
    assert.equal(items[1].resumePartialPath, undefined);
    await context.close();
  });

  test('an unreadable checkpoint is refused and the whole source runs', async () => {
    const { road, browser } = session;
    const clip = join(road.work, 'clip2.mp4');
    makeClip(clip, 1);
    const out = join(road.work, 'out');
    road.rifeScript({ width: 64, height: 36, fps: '50/1', frames_per_input_second: 50 });
    // What a killed FFmpeg leaves of an MP4: the first box only.
    const broken = join(road.work, 'broken.mp4');
    writeFileSync(broken, Buffer.from('0000001c667479706973366d0000020069736f6d69736f32617663316d703431', 'hex'));
    const item = interpolationItem('job-e2e-broken', clip, out, {
      outputFileName: 'refused.mp4', duration: 1, status: 'stopped', resumePartialPath: broken, resumeFrame: 20, resumeTotalFrames: 50,
      resumeSeconds: 0.4, resumeOriginalInputVideo: clip, resumeFinalOutputPath: join(out, 'refused.mp4'),
    });
    const { page, context, messages } = await openWithQueue(browser, road.backend, [item]);
    await showQueue(page);
    await page.getByRole('button', { name: 'Resume', exact: true }).click();
    assert.deepEqual(await waitForQueueIdle(page), ['completed'], messages.join('\n'));
    const result = probe(join(out, 'refused.mp4'));
    assert.equal(result.frames, 50);
    assert.ok(Math.abs(result.duration - 1) <= FRAME_SECONDS + 1e-6, `duration ${result.duration}`);
    await context.close();
  });
});
