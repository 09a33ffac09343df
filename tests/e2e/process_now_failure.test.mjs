// A "Process Now" whose job fails says so on the processing page, where the user was sent: the
// failure and its text, not the empty page's check mark.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { openApp, scriptDialogs, userFolder } from './harness.mjs';
import { makeClip, roadSession } from './road.mjs';

const session = roadSession({}, { ownTemp: true });

describe('process now', () => {
  test('a failed job shows its failure on the processing page', async () => {
    const { road, browser } = session;
    const models = join(road.backend.home, 'data', 'tavro', 'external', 'models', 'esrgan');
    mkdirSync(models, { recursive: true });
    writeFileSync(join(models, 'animevideov3.onnx'), 'onnx weights');
    writeFileSync(join(road.work, 'src', 'inference', 'esrgan.py'),
      JSON.stringify({ error_text: 'RuntimeError: model file not found on the device', error_exit_code: 1 }));
    const clip = join(userFolder(road.backend), 'clip.mp4');
    makeClip(clip, 1);
    const out = userFolder(road.backend, join('Videos', 'out'));

    const { page, context } = await openApp(browser, road.backend, '/App.html');
    const form = page.getByTestId('page-addtask');
    await form.waitFor({ timeout: 15000 });
    await scriptDialogs(road.backend, [clip]);
    await page.getByTestId('input-picker').click();
    await scriptDialogs(road.backend, [out]);
    await form.getByRole('button', { name: 'Browse' }).click();
    await form.getByRole('textbox', { name: 'Output Directory' }).and(page.locator(`[value="${out}"]`)).waitFor();
    await form.getByText('Video Upscaling').click();
    await form.getByLabel('Algorithm').selectOption('esrgan');
    await form.getByLabel('Model', { exact: true }).selectOption('animevideov3.onnx');
    await page.getByRole('button', { name: 'Process Now' }).click();

    const failed = page.getByTestId('processing-failed');
    await failed.waitFor({ timeout: 60000 });
    assert.match(await failed.innerText(), /Processing Failed[\s\S]*clip\.mp4[\s\S]*model file not found on the device/);
    assert.equal(await page.getByTestId('processing-empty').count(), 0);
    await failed.getByRole('button', { name: 'Back to Queue' }).click();
    await page.getByTestId('queue-page').waitFor();
    await context.close();
  });
});
