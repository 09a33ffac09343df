// What the user chose in the dialogs stays chosen after a restart. The back end has a temporary
// folder of its own, so the input and the output folder in the user's Videos lie outside every
// folder the page may reach: only the dialogs grant them. Cloud items are added through the Add Task page and its
// dialogs; the back end restarts on the same profile while the first item's cloud job runs. The
// reconnected job downloads its output into the chosen folder, and the second item, run after
// the restart, reads its input and downloads its output there too.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { stopChild } from '../support/stop_child.mjs';
import { cloudSuite, until } from './cloudSuite.mjs';
import { openApp, scriptDialogs, startBackend, userFolder } from './harness.mjs';
import { steadyPortRun } from './ports.mjs';
import { makeClip, showQueue, storedItems, waitForQueueIdle } from './road.mjs';

const cloud = cloudSuite('grants');

// One cloud item through the Add Task page: the input and the output folder from the dialogs.
async function addCloudItem(page, backend, clip, out, name) {
  await page.keyboard.press('Control+1');
  await page.getByTestId('page-addtask').waitFor({ timeout: 15000 });
  await scriptDialogs(backend, [clip]);
  await page.getByTestId('input-picker').click();
  await page.getByTestId('input-path').and(page.locator(`[title="${clip}"]`)).waitFor({ timeout: 15000 });
  await page.getByTestId('media-stats').waitFor({ timeout: 15000 });
  await scriptDialogs(backend, [out]);
  await page.getByRole('button', { name: 'Browse' }).click();
  await page.getByTestId('submit-blocker').waitFor({ state: 'detached', timeout: 15000 });
  const cloud = page.getByRole('switch', { name: 'Cloud' });
  if (!(await cloud.isChecked())) await cloud.check({ force: true });
  await page.getByLabel('Output Filename').fill(name);
  await page.getByRole('button', { name: 'Add to Queue' }).click();
  await page.getByTestId('queue-page').waitFor({ timeout: 15000 });
}

describe('grants across a restart', () => {
  test('cloud items added through the dialogs run and download their outputs after the back end restarts', async () => {
    const port = String(await steadyPortRun());
    const env = { TAVRO_CA_BUNDLE: cloud.host.caFile, TAVRO_SHELL_PORT: port };
    let backend = await startBackend(env, { ownTemp: true });
    const home = backend.home;
    const chosen = userFolder(backend);
    const clip = join(chosen, 'holiday.mp4');
    makeClip(clip, 1);
    const out = join(chosen, 'exports');
    mkdirSync(out);
    const context = await cloud.browser.newContext();
    await cloud.fake.route(context);
    try {
      const first = await openApp(cloud.browser, backend, '/App.html', { context });
      await first.page.getByTestId('main-frame').waitFor({ timeout: 15000 });
      await addCloudItem(first.page, backend, clip, out, 'reconnected');
      await addCloudItem(first.page, backend, clip, out, 'after_restart');
      const items = await storedItems(first.page);
      assert.deepEqual(items.map((i) => [i.useModal, i.inputVideo, i.outputPath]), [[true, clip, out], [true, clip, out]]);

      await showQueue(first.page);
      await first.page.getByRole('button', { name: 'Start Processing' }).click();
      const job = await until('the first cloud job to run', () => [...cloud.fake.jobs.values()].find((j) => j.status === 'running'), { page: first.page });
      await first.page.waitForFunction((id) => JSON.parse(localStorage.getItem('tavro-queue-state-v1')).currentJobId === id, job.jobId);

      // The application closes while the job runs on, and starts again on the same profile.
      await stopChild(backend.child, backend.exited, { graceMs: 15000, name: 'the back end' });
      await first.page.close();
      backend = await startBackend(env, { home, ownTemp: true });
      const again = await openApp(cloud.browser, backend, '/App.html', { context });
      await again.page.getByTestId('main-frame').waitFor({ timeout: 15000 });

      // The reconnection downloads the running job's output into the folder chosen before the restart.
      const reconnected = cloud.fake.complete(job.jobId);
      const settled = await again.page.waitForFunction(() => JSON.parse(localStorage.getItem('tavro-queue-state-v1')).items[0]?.status !== 'processing',
        undefined, { timeout: 60000, polling: 200 }).then(() => true, () => false);
      const said = async () => `${again.messages.join('\n')}\n${await again.page.evaluate(() => document.body.innerText)}`;
      assert.ok(settled, `the reconnected item is still processing:\n${await said()}`);
      assert.equal((await storedItems(again.page))[0].status, 'completed', await said());
      assert.ok(readFileSync(join(out, 'reconnected.mp4')).equals(reconnected), 'the reconnected job downloaded its output');

      // The restored item hashes and uploads its input, chosen before the restart, and lands its output.
      await showQueue(again.page);
      await again.page.getByRole('button', { name: 'Start Processing' }).click();
      const second = await until('the second cloud job to run', () => [...cloud.fake.jobs.values()].find((j) => j.status === 'running'), { page: again.page });
      const output = cloud.fake.complete(second.jobId);
      assert.deepEqual(await waitForQueueIdle(again.page), ['completed', 'completed'], again.messages.join('\n'));
      assert.ok(readFileSync(join(out, 'after_restart.mp4')).equals(output), 'the restored item downloaded its output');
      await context.close();
    } finally {
      await backend.stop();
    }
  });
});
