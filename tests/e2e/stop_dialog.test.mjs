// The stop dialog belongs to the run it was opened for: left unanswered while that job ends, it
// closes with it, and the next job runs to its end with no dialog over it.
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { userFolder } from './harness.mjs';
import { makeClip, openWithQueue, roadSession, showQueue, upscalingItem, waitForQueueIdle } from './road.mjs';
import { followLogs, waitForFrames } from './resume_support.mjs';

const session = roadSession({}, { ownTemp: true });

// Where the user opens the dialog and leaves it open.
const CASES = [
  {
    where: 'the processing page',
    async open(page) {
      await page.getByTestId('processing-running').getByRole('button', { name: 'Stop' }).click();
    },
  },
  {
    where: 'the queue page',
    async open(page) {
      await showQueue(page);
      await page.getByRole('button', { name: 'Stop Processing' }).click();
    },
  },
];

const storedStatus = (page, id) =>
  page.waitForFunction((wanted) => {
    const item = (JSON.parse(localStorage.getItem('tavro-queue-state-v1') ?? '{}').items ?? []).find((i) => i.id === wanted);
    return item?.status === 'completed';
  }, id, { timeout: 60000, polling: 100 });

describe('stop dialog', () => {
  for (const spec of CASES) {
    test(`left open on ${spec.where} while its job ends, it neither returns over the next job nor stops it`, async () => {
      const { road, browser } = session;
      const key = spec.where.split(' ')[1];
      const clip = join(userFolder(road.backend), `dialog-${key}.mp4`);
      makeClip(clip, 2);
      const out = userFolder(road.backend, join('Videos', 'out'));
      // 50 frames, a tenth of a second each: the first job still runs when the dialog opens.
      road.esrganScript({ from_input: true, width: 128, height: 72, fps: '25/1', progress: 'json', frame_delay_ms: 100 });
      const first = `first-${key}`, next = `next-${key}`;
      const logs = [];
      // The next job is not part of the first run: it starts on its own afterwards.
      const { page, context, messages } = await openWithQueue(browser, road.backend,
        [upscalingItem(first, clip, out, { duration: 2 }), upscalingItem(next, clip, out, { duration: 2, status: 'failed' })],
        { beforeLoad: followLogs(logs) });
      await showQueue(page);
      await page.getByRole('button', { name: 'Start Processing' }).click();
      await page.getByTestId('processing-running').waitFor({ timeout: 15000 });
      await waitForFrames(logs, `${first}.partial.mp4`, 1);

      await spec.open(page);
      const dialog = page.getByRole('dialog', { name: 'Stop Processing' });
      await dialog.waitFor({ timeout: 15000 });
      // Not answered: the job ends on its own, and its dialog with it.
      await storedStatus(page, first);
      await dialog.waitFor({ state: 'hidden', timeout: 15000 });

      await showQueue(page);
      await page.getByTestId(`queue-card-${next}`).getByRole('button', { name: 'Item actions' }).click();
      await page.getByRole('menuitem', { name: 'Start Now' }).click();
      await page.getByTestId('processing-running').waitFor({ timeout: 15000 });
      await waitForFrames(logs, `${next}.partial.mp4`, 10);
      assert.equal(await dialog.count(), 0, 'the stop dialog of the first job is over the next one');
      assert.deepEqual(await waitForQueueIdle(page), ['completed', 'completed'], messages.join('\n'));
      await context.close();
    });
  }
});
