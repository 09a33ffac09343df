// An interpolation item started from the queue page with the live preview on: the processing page
// draws the job's preview frames while it runs, and the output holds twice the source's frames over
// the source's duration, with its audio.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { userFolder } from './harness.mjs';
import { interpolationItem, makeClip, openWithQueue, probe, roadSession, showQueue, waitForQueueIdle } from './road.mjs';

const session = roadSession();

describe('live preview', () => {
  test('the processing page draws preview frames while an interpolation job runs', async () => {
    const { road, browser } = session;
    const videos = userFolder(road.backend);
    const clip = join(videos, 'clip.mp4');
    makeClip(clip, 2);
    const out = join(videos, 'out');
    mkdirSync(out);
    road.rifeScript({ width: 64, height: 36, fps: '50/1', frames_per_input_second: 50, frame_delay_ms: 40 });
    const { page, context, messages } = await openWithQueue(browser, road.backend, [interpolationItem('job-e2e-preview', clip, out)]);
    await showQueue(page);
    await page.getByRole('button', { name: 'Start Processing' }).click();

    // The canvas shows once the first frame is drawn; it then holds the stand-in's pictures. The
    // stand-in's first frame is black, so the canvas is read once a later one is on it.
    const canvas = page.locator('[data-testid="processing-running"] canvas');
    await canvas.waitFor({ state: 'visible', timeout: 30000 });
    const look = (c) => {
      const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      let lit = 0;
      for (let i = 0; i < data.length; i += 4) if (data[i] + data[i + 1] + data[i + 2] > 0) lit++;
      return { width: c.width, height: c.height, lit };
    };
    await page.waitForFunction(`(${look})(document.querySelector('[data-testid="processing-running"] canvas')).lit > 0`, null, { timeout: 30000, polling: 50 })
      .catch(() => {});
    const drawn = await canvas.evaluate(look);
    assert.ok(drawn.width > 0 && drawn.height > 0 && drawn.lit > 0, JSON.stringify(drawn));

    // The execution strip moves while the job runs.
    const strip = page.locator('[data-testid="processing-running"] [data-testid="execution-strip"]');
    const before = await strip.innerText();
    // Its text changes while the run goes on (or the strip goes with the finished run).
    await page.waitForFunction(
      (text) => {
        const now = document.querySelector('[data-testid="processing-running"] [data-testid="execution-strip"]');
        return !now || now.innerText !== text;
      },
      before,
      { timeout: 30000 },
    );

    assert.deepEqual(await waitForQueueIdle(page), ['completed'], messages.join('\n'));
    const made = probe(join(out, 'clip_rife-46_2x.mp4'));
    assert.equal(made.frames, 100);
    assert.ok(Math.abs(made.duration - 2) <= 0.02, `duration ${made.duration}`);
    assert.ok(made.audioDuration !== null && Math.abs(made.audioDuration - 2) <= 0.05, `audio ${made.audioDuration}`);
    await context.close();
  });
});
