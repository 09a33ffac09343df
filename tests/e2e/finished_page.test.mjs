// Where the output went: the finished page and the finished item's card name the output file and
// show it in its folder; the finished page's figures describe that file and agree with its timeline.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { runSync } from '../support/run_child_sync.mjs';
import { dirname, join } from 'node:path';
import { describe, test } from 'node:test';
import { interpolationItem, makeClip, openWithQueue, probe, roadSession, showQueue, upscalingItem, waitForQueueIdle } from './road.mjs';
import { expectFiguresAgree, finishedPage } from './finished_page.mjs';
import { userFolder } from './harness.mjs';
import { until } from './until.mjs';

const session = roadSession();

async function opened(backend) {
  return (await (await fetch(`${backend.origin}/__test/state?token=${backend.token}`)).json()).opened;
}

function waitForOpened(backend, count) {
  return until(`${count} opened`, async () => {
    const list = await opened(backend);
    return list.length >= count && list;
  }, 15000, { detail: async () => `opened: ${JSON.stringify(await opened(backend))}` });
}

describe('finished page', () => {
  test('a short job: the output file is named and shown in its folder, and the figures agree with the timeline', async () => {
    const { road, browser } = session;
    const videos = userFolder(road.backend);
    const clip = join(videos, 'short.mp4');
    makeClip(clip, 1);
    const out = join(videos, 'out');
    mkdirSync(out);
    road.esrganScript({ from_input: true, width: 128, height: 72, fps: '25/1', progress: 'json', frame_delay_ms: 20 });
    const { page, context, messages } = await openWithQueue(browser, road.backend,
      [upscalingItem('short', clip, out, { duration: 1, outputFileName: 'short_upscaled.mp4' })]);
    await showQueue(page);
    await page.getByRole('button', { name: 'Start Processing' }).click();
    const shown = await finishedPage(page);
    assert.deepEqual(await waitForQueueIdle(page), ['completed'], messages.join('\n'));

    const file = join(out, 'short_upscaled.mp4');
    const frames = probe(file).frames;
    assert.equal(frames, 25);
    assert.deepEqual(shown.output, { name: 'short_upscaled.mp4', path: file });
    expectFiguresAgree(shown, { frames });

    const before = (await opened(road.backend)).length;
    await page.getByTestId('processing-completed').getByRole('button', { name: 'Show in folder' }).click();
    assert.equal((await waitForOpened(road.backend, before + 1))[before], dirname(file));

    await page.getByRole('button', { name: 'Back to Queue' }).click();
    const output = page.getByTestId('queue-card-short').getByTestId('card-output');
    assert.equal(await output.getByTestId('output-file-name').textContent(), 'short_upscaled.mp4');
    assert.equal(await output.getByTestId('output-file-name').getAttribute('title'), file);
    await output.getByRole('button', { name: 'Show in folder' }).click();
    assert.equal((await waitForOpened(road.backend, before + 2))[before + 1], dirname(file));
    await context.close();
  });
  test('a clip whose video starts late: the header counts to the frames the job writes, as the finished page and the file do', async () => {
    const { road, browser } = session;
    const videos = userFolder(road.backend);
    // 72 frames at 24 fps that start after the sound, in Matroska, which states the video's length
    // as the time its last frame ends: the file lasts longer than its 72 frames.
    const clip = join(videos, 'late.mkv');
    runSync('ffmpeg', ['-y', '-v', 'error', '-f', 'lavfi', '-i', 'sine=frequency=440:sample_rate=48000:duration=3', '-itsoffset', '0.023',
      '-f', 'lavfi', '-i', 'testsrc=size=64x36:rate=24:duration=3', '-map', '1:v', '-map', '0:a', '-c:v', 'libx264', '-preset', 'ultrafast',
      '-bf', '0', '-pix_fmt', 'yuv420p', '-c:a', 'aac', clip]);
    const out = join(videos, 'out-late');
    mkdirSync(out);
    road.rifeScript({ from_input: true, output_per_input: 2, width: 64, height: 36, fps: '48/1', progress: 'json', frame_delay_ms: 30 });
    const { page, context, messages } = await openWithQueue(browser, road.backend,
      [interpolationItem('late', clip, out, { duration: 3, fps: 24, outputFileName: 'late_2x.mp4' })]);
    await page.evaluate(() => {
      window.__counters = [];
      setInterval(() => {
        const text = document.querySelector('[data-testid="processing-running"]')?.textContent ?? '';
        const counter = /Processing frame ([\d,]+) of ([\d,]+)/.exec(text);
        if (counter) window.__counters.push(counter.slice(1).map((n) => Number(n.replace(/,/g, ''))));
      }, 50);
    });
    await showQueue(page);
    await page.getByRole('button', { name: 'Start Processing' }).click();
    const shown = await finishedPage(page);
    assert.deepEqual(await waitForQueueIdle(page), ['completed'], messages.join('\n'));
    const frames = probe(join(out, 'late_2x.mp4')).frames;
    assert.equal(frames, 144);
    expectFiguresAgree(shown, { frames });
    // Past its first frames (the job tells its total as its engine starts), the header counts to 144.
    const counters = await page.evaluate(() => window.__counters);
    const totals = [...new Set(counters.filter(([frame]) => frame >= 10).map(([, total]) => total))];
    assert.ok(counters.some(([frame]) => frame >= 10), JSON.stringify(counters));
    assert.deepEqual(totals, [144], JSON.stringify(counters));
    await context.close();
  });
});
