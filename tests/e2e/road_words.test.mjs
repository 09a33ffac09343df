// What a run tells a new user on this machine: a model that is not on disk fails with what to do
// about it, the queue card offers only the profiles this machine runs, a taken preview port is
// named on the processing page, and the finished run's folder button uses this platform's words.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { createServer } from 'node:net';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { launchBrowser } from './harness.mjs';
import { freePort, interpolationItem, makeClip, openWithQueue, showQueue, startRoadBackend, storedItems, waitForQueueIdle } from './road.mjs';

describe('road words', () => {
  let road;
  let browser;
  let holder;
  let heldPort;
  before(async () => {
    // Another program holds the preview port before the application starts.
    heldPort = await freePort();
    holder = createServer();
    await new Promise((resolve) => holder.listen(heldPort, '127.0.0.1', resolve));
    road = await startRoadBackend({ TAVRO_PREVIEW_PORT: String(heldPort) });
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await road?.stop();
    holder?.close();
  });

  test('a model that is not on disk fails with what to do; the card offers only profiles this machine runs', async () => {
    const clip = join(road.work, 'missing-model.mp4');
    makeClip(clip, 1);
    const out = join(road.work, 'out-missing');
    mkdirSync(out);
    const item = interpolationItem('job-e2e-missing-model', clip, out, { model: 'rife-99', outputFileName: 'missing.mp4' });
    const { page, context } = await openWithQueue(browser, road.backend, [item]);
    await showQueue(page);
    const card = page.getByTestId(`queue-card-${item.id}`);
    const offered = await card.getByLabel('Profile').locator('option').allTextContents();
    assert.ok(offered.length > 1, offered.join(', '));
    for (const name of offered) assert.doesNotMatch(name, /TensorRT|CUDA|CoreML|MIGraphX|DirectML|Fast Interpolation|Quality Interpolation|VFIMamba/, name);
    assert.ok(offered.includes('CPU Interpolation'), offered.join(', '));
    assert.equal(await page.evaluate(() => window.__TAVRO_SHELL_INTERNALS__.invoke('get_inference_backend')), 'cpu');

    await page.getByRole('button', { name: 'Start Processing' }).click();
    assert.deepEqual(await waitForQueueIdle(page), ['failed']);
    await showQueue(page);
    const failure = await card.getByTestId('queue-card-failure').getAttribute('title');
    assert.match(failure, /Model file not found: rife-99\. Download it on the Models page, or choose another model\./);
    assert.equal((await storedItems(page))[0].status, 'failed');
    await context.close();
  });

  test('with the preview port taken the processing page says the live preview is unavailable and why; the finished run offers "Show in folder"', async () => {
    const clip = join(road.work, 'held-port.mp4');
    makeClip(clip, 2);
    const out = join(road.work, 'out-held');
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
