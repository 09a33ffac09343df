// Two queue items with the same input and settings (the second a duplicate of the first, or a second
// task of the same input with the automatic name) write two files: the later one takes the next
// free name when it is queued, and both complete. A name is taken by a file on disk or an item that
// will still write it, not by an item that failed without writing it.
import assert from 'node:assert/strict';
import { mkdirSync, readdirSync, renameSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { scriptDialogs, userFolder } from './harness.mjs';
import { interpolationItem, makeClip, openWithQueue, probe, roadSession, showQueue, storedItems, waitForQueueIdle } from './road.mjs';

const session = roadSession();

describe('distinct outputs', () => {
  test('a duplicated item writes a file of its own and both complete', async () => {
    const { road, browser } = session;
    const videos = userFolder(road.backend);
    const clip = join(videos, 'clip.mp4');
    makeClip(clip, 1);
    const out = join(videos, 'out-duplicate');
    mkdirSync(out);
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

  test('a task with the automatic name, processed again, writes a file of its own instead of replacing the first result', async () => {
    const { road, browser } = session;
    const videos = userFolder(road.backend);
    const clip = join(videos, 'again.mp4');
    makeClip(clip, 1);
    const out = join(videos, 'out-again');
    mkdirSync(out);
    road.esrganScript({ width: 128, height: 72, fps: '25/1', frames_per_input_second: 25 });
    const { page, context, messages } = await openWithQueue(browser, road.backend, []);
    const processNow = (count) => processUpscalingNow(page, road.backend, clip, out, count);

    assert.deepEqual(await processNow(1), ['completed'], messages.join('\n'));
    const [first] = await storedItems(page);
    const firstFile = join(out, `${first.outputFileName.replace(/\.mp4$/, '')}.mp4`);
    const before = statSync(firstFile);
    assert.deepEqual(await processNow(2), ['completed', 'completed'], messages.join('\n'));
    const names = (await storedItems(page)).map((i) => i.outputFileName.replace(/\.mp4$/, ''));
    assert.deepEqual(names.sort(), ['again_esrgan_2x', 'again_esrgan_2x (2)']);
    const after = statSync(firstFile);
    assert.deepEqual([after.ino, after.mtimeMs], [before.ino, before.mtimeMs], 'the first result is left as it was');
    for (const name of names) assert.equal(probe(join(out, `${name}.mp4`)).frames, 25, name);
    await context.close();
  });

  test('a task that failed before writing anything leaves its automatic name to the next run of the same task', async () => {
    const { road, browser } = session;
    const videos = userFolder(road.backend);
    const clip = join(videos, 'retry.mp4');
    makeClip(clip, 1);
    const out = join(videos, 'out-retry');
    mkdirSync(out);
    road.esrganScript({ width: 128, height: 72, fps: '25/1', frames_per_input_second: 25 });
    const model = join(road.backend.externalRoot, 'models', 'esrgan', 'animevideov3.onnx');
    const away = join(road.work, 'animevideov3.onnx');
    const { page, context, messages } = await openWithQueue(browser, road.backend, []);
    // The model is not downloaded yet: the run fails before it writes anything.
    renameSync(model, away);
    try {
      assert.deepEqual(await processUpscalingNow(page, road.backend, clip, out, 1), ['failed'], messages.join('\n'));
      assert.match((await storedItems(page))[0].failureReason ?? '', /Model file not found: animevideov3\.onnx/);
      await page.getByTestId('processing-failed').getByRole('button', { name: 'Back to Queue' }).click();
      await page.getByTestId('queue-page').waitFor();
    } finally {
      renameSync(away, model);
    }
    assert.deepEqual(readdirSync(out), []);
    assert.deepEqual(await processUpscalingNow(page, road.backend, clip, out, 2), ['completed', 'failed'], messages.join('\n'));
    assert.deepEqual(readdirSync(out), ['retry_esrgan_2x.mp4']);
    assert.equal(probe(join(out, 'retry_esrgan_2x.mp4')).frames, 25);
    await context.close();
  });
});

// Adds an ESRGAN 2x task of `clip` into `out` on the Add Task page with the output name left empty
// and processes it at once; answers the queue's states once it is idle with `count` items.
async function processUpscalingNow(page, backend, clip, out, count) {
  await page.keyboard.press('Control+1');
  const form = page.getByTestId('page-addtask');
  await form.waitFor({ timeout: 15000 });
  await scriptDialogs(backend, [clip]);
  await page.getByTestId('input-picker').click();
  await page.getByTestId('input-path').and(page.locator(`[title="${clip}"]`)).waitFor({ timeout: 15000 });
  await scriptDialogs(backend, [out]);
  await form.getByRole('button', { name: 'Browse' }).click();
  await form.getByRole('textbox', { name: 'Output Directory' }).and(page.locator(`[value="${out}"]`)).waitFor();
  await form.getByText('Video Upscaling').click();
  await form.getByLabel('Algorithm').selectOption('esrgan');
  await form.getByLabel('Model', { exact: true }).selectOption('animevideov3.onnx');
  assert.equal(await form.getByLabel('Output Filename').inputValue(), '');
  await page.getByRole('button', { name: 'Process Now' }).click();
  await page.waitForFunction((n) => (JSON.parse(localStorage.getItem('tavro-queue-state-v1') ?? '{}').items ?? []).length === n, count);
  return waitForQueueIdle(page);
}
