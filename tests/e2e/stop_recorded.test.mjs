// A stop or a pause shows on the item's card from the click until it is recorded, and Resume
// pressed the moment the card offers it resumes the item to the end: the stop's own record of the
// stopped item never lands over the resumed run, whose card ends "Completed".
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { userFolder } from './harness.mjs';
import { makeNumberedClip, openWithQueue, probe, roadSession, showQueue, upscalingItem, waitForQueueIdle } from './road.mjs';
import { followLogs, stopOnProcessingPage, waitForFrames } from './resume_support.mjs';

const session = roadSession({}, { ownTemp: true });

const FRAMES = 75;

const CASES = [
  {
    name: 'a stop confirmed on the processing page',
    shows: 'Stopping',
    async stop(page) {
      await stopOnProcessingPage(page);
      await showQueue(page);
    },
  },
  {
    name: 'a pause on the card',
    shows: 'Pausing',
    async stop(page, card) {
      await showQueue(page);
      await card.getByRole('button', { name: 'Pause' }).click();
    },
  },
];

describe('a stop until it is recorded', () => {
  for (const spec of CASES) {
    test(`${spec.name} shows "${spec.shows}" on the card, and Resume pressed at once ends completed`, async () => {
      const { road, browser } = session;
      const id = `recorded-${spec.shows.toLowerCase()}`;
      const clip = join(userFolder(road.backend), `${id}.mp4`);
      makeNumberedClip(clip, 3);
      const out = userFolder(road.backend, join('Videos', 'out'));
      const script = (extra = {}) => road.esrganScript({ from_input: true, width: 128, height: 72, fps: '25/1', progress: 'json', frame_delay_ms: 20, ...extra });
      script({ hang_after_frames: 30 });
      const logs = [];
      const { page, context, messages } = await openWithQueue(browser, road.backend, [upscalingItem(id, clip, out)], { beforeLoad: followLogs(logs) });
      await showQueue(page);
      await page.getByRole('button', { name: 'Start Processing' }).click();
      await waitForFrames(logs, `${id}.partial.mp4`, 30);

      const card = page.getByTestId(`queue-card-${id}`);
      script();
      await spec.stop(page, card);
      // Until the stop is recorded the card says what is going on and offers no Resume.
      await card.getByText(spec.shows, { exact: true }).waitFor({ timeout: 15000 });
      // Pressed the moment it shows.
      await card.getByRole('button', { name: 'Resume' }).click({ timeout: 30000 });

      assert.deepEqual(await waitForQueueIdle(page), ['completed'], messages.join('\n'));
      // The resume opened the processing page.
      await showQueue(page);
      await card.getByText('Completed', { exact: true }).waitFor({ timeout: 15000 });
      await page.getByTestId('queue-page').getByText('Completed 1', { exact: true }).waitFor({ timeout: 15000 });
      assert.equal(probe(join(out, `${id}.mp4`)).frames, FRAMES);
      await context.close();
    });
  }
});
