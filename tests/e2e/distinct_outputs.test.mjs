// Two queue items with the same input and settings (the second a duplicate of the first) write two
// files: the copy takes the next free name when it is queued, and both complete.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { interpolationItem, makeClip, openWithQueue, probe, roadSession, showQueue, storedItems, waitForQueueIdle } from './road.mjs';

const session = roadSession();

describe('distinct outputs', () => {
  test('a duplicated item writes a file of its own and both complete', async () => {
    const { road, browser } = session;
    const clip = join(road.work, 'clip.mp4');
    makeClip(clip, 1);
    const out = join(road.work, 'out');
    road.rifeScript({ width: 64, height: 36, fps: '50/1', frames_per_input_second: 50 });
    const { page, context, messages } = await openWithQueue(browser, road.backend, [interpolationItem('job-e2e-first', clip, out, { duration: 1 })]);
    await showQueue(page);
    await page.getByRole('button', { name: 'Item actions' }).click();
    await page.getByRole('menuitem', { name: 'Duplicate' }).click();
    await page.waitForFunction(() => (JSON.parse(localStorage.getItem('tavro-queue-state-v1') ?? '{}').items ?? []).length === 2);
    assert.deepEqual((await storedItems(page)).map((i) => i.outputFileName), ['clip_rife-46_2x.mp4', 'clip_rife-46_2x (2).mp4']);

    await page.getByRole('button', { name: 'Start Processing' }).click();
    assert.deepEqual(await waitForQueueIdle(page), ['completed', 'completed'], messages.join('\n'));
    for (const name of ['clip_rife-46_2x.mp4', 'clip_rife-46_2x (2).mp4']) {
      const result = probe(join(out, name));
      assert.equal(result.frames, 50, name);
      assert.ok(result.audioDuration !== null, name);
    }
    await context.close();
  });
});
