// What a run tells a new user on this machine: a missing engine script fails with what to do about
// it, the queue card offers only the profiles this machine runs, a taken preview port is
// named on the processing page, and the finished run's folder button uses this platform's words.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { createServer } from 'node:net';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { launchBrowser, userFolder } from './harness.mjs';
import { interpolationItem, makeClip, openWithQueue, showQueue, startRoadBackend, waitForQueueIdle } from './road.mjs';

describe('road words', () => {
  let road;
  let browser;
  let holder;
  let heldPort;
  before(async () => {
    // Another program holds the preview port before the application starts.
    holder = createServer();
    await new Promise((resolve) => holder.listen(0, '127.0.0.1', resolve));
    heldPort = holder.address().port;
    road = await startRoadBackend({ TAVRO_PREVIEW_PORT: String(heldPort) });
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await road?.stop();
    holder?.close();
  });

  // A queued item run to its end; answers the reason its card shows.
  async function failureOf(item) {
    const { page, context } = await openWithQueue(browser, road.backend, [item]);
    try {
      await showQueue(page);
      await page.getByRole('button', { name: 'Start Processing' }).click();
      assert.deepEqual(await waitForQueueIdle(page), ['failed']);
      await showQueue(page);
      return await page.getByTestId(`queue-card-${item.id}`).getByTestId('queue-card-failure').getAttribute('title');
    } finally {
      await context.close();
    }
  }

  test('a missing engine script fails with what to do about it', async () => {
    const clip = join(userFolder(road.backend), 'missing-parts.mp4');
    makeClip(clip, 1);
    const out = join(userFolder(road.backend), 'out-missing');
    mkdirSync(out);
    // No engine script yet in this runtime.
    assert.equal(
      await failureOf(interpolationItem('job-e2e-missing-script', clip, out)),
      'Interpolation failed: Could not locate inference script: rife.py. Reinstall the runtime package that provides it on the Dependencies page.',
    );
  });

  test('the queue card offers only the profiles this machine runs', async () => {
    const clip = join(userFolder(road.backend), 'profiles.mp4');
    makeClip(clip, 1);
    const item = interpolationItem('job-e2e-profiles', clip, userFolder(road.backend, join('Videos', 'out')));
    const { page, context } = await openWithQueue(browser, road.backend, [item]);
    await showQueue(page);
    const select = page.getByTestId(`queue-card-${item.id}`).getByLabel('Profile');
    await select.locator('option[value="interpolation-cpu"]').waitFor({ state: 'attached' });
    // The GPU probe answers after the first drawing; the list then holds only what runs here.
    await page.waitForFunction(() => ![...document.querySelectorAll('option')].some((o) => /TensorRT/.test(o.textContent)));
    const offered = await select.locator('option').allTextContents();
    for (const name of offered) assert.doesNotMatch(name, /TensorRT|CUDA|CoreML|MIGraphX|Fast Interpolation|Quality Interpolation|VFIMamba/, name);
    assert.equal(await page.evaluate(() => window.__TAVRO_SHELL_INTERNALS__.invoke('get_inference_backend')), 'cpu');
    await context.close();
  });

  test('with the preview port taken the processing page says the live preview is unavailable and why; the finished run offers "Show in folder"', async () => {
    const clip = join(userFolder(road.backend), 'held-port.mp4');
    makeClip(clip, 2);
    const out = join(userFolder(road.backend), 'out-held');
    mkdirSync(out);
    road.rifeScript({ width: 64, height: 36, fps: '50/1', frames_per_input_second: 50, frame_delay_ms: 40 });
    const { page, context, messages } = await openWithQueue(browser, road.backend, [interpolationItem('job-e2e-held-port', clip, out)]);
    await showQueue(page);
    await page.getByRole('button', { name: 'Start Processing' }).click();
    const note = page.getByTestId('preview-unavailable');
    await note.waitFor({ timeout: 30000 });
    assert.equal(await note.textContent(), `Live preview unavailable: the preview port 127.0.0.1:${heldPort} is in use by another program.`);

    await page.getByTestId('processing-completed').waitFor({ timeout: 60000 }).catch(async () => {
      assert.fail(`no completed view; statuses ${JSON.stringify(await waitForQueueIdle(page))}\n${messages.join('\n')}`);
    });
    await page.getByRole('button', { name: 'Show in folder' }).waitFor();
    assert.equal(await page.getByText('Show in Finder').count(), 0);
    await context.close();
  });
});
