// The Add Task form as a new user meets it: the submit buttons say why they are off, and the
// input's facts name the container the file is and list the tracks an output can carry.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { followCommands, openApp, pickInDialog, scriptDialogs, userFolder } from './harness.mjs';
import { makeClip, roadSession, showQueue, storedItems } from './road.mjs';

const session = roadSession();

async function openAddTask(page) {
  await page.getByTestId('main-frame').waitFor({ timeout: 15000 });
  await page.keyboard.press('Control+1');
  await page.getByTestId('page-addtask').waitFor({ timeout: 15000 });
}

async function pickInput(page, backend, clip) {
  await scriptDialogs(backend, [clip]);
  await page.getByTestId('input-picker').click();
  await page.getByTestId('input-path').and(page.locator(`[title="${clip}"]`)).waitFor({ timeout: 15000 });
}

// The app on the Add Task page of a page of its own, with a one-second clip `clip` made for it
// and, with `out`, an empty output folder of that name. With `picked`, the clip is the input and
// `out` the output folder.
async function openForm(clip, { out, picked = false } = {}) {
  const { road, browser } = session;
  const videos = userFolder(road.backend);
  const files = { clip: join(videos, clip), out: out && join(videos, out) };
  makeClip(files.clip, 1);
  if (files.out) mkdirSync(files.out);
  const { page, context } = await openApp(browser, road.backend);
  await openAddTask(page);
  if (picked) {
    await pickInput(page, road.backend, files.clip);
    await scriptDialogs(road.backend, [files.out]);
    await page.getByRole('button', { name: 'Browse' }).click();
  }
  return { page, context, ...files };
}

// The value shown under a label of the media facts.
async function fact(page, label) {
  const stats = page.getByTestId('media-stats');
  await stats.getByText(label, { exact: true }).waitFor({ timeout: 15000 });
  return stats.getByText(label, { exact: true }).locator('xpath=following-sibling::*[1]').textContent();
}

describe('add task form', () => {
  test('the disabled submit buttons say what is missing, until nothing is', async () => {
    const { road } = session;
    const { page, context, clip, out } = await openForm('reason.mp4', { out: 'out-reason' });
    const reason = page.getByTestId('submit-blocker');
    const buttons = [page.getByRole('button', { name: 'Add to Queue' }), page.getByRole('button', { name: 'Process Now' })];
    for (const button of buttons) assert.equal(await button.isDisabled(), true);
    assert.equal(await reason.textContent(), 'Select an input video to continue.');

    await pickInput(page, road.backend, clip);
    await reason.getByText('Select an output directory to continue.').waitFor();
    for (const button of buttons) assert.equal(await button.isDisabled(), true);

    await scriptDialogs(road.backend, [out]);
    await page.getByRole('button', { name: 'Browse' }).click();
    await reason.waitFor({ state: 'detached' });
    for (const button of buttons) assert.equal(await button.isEnabled(), true);
    await context.close();
  });

  test('this transport takes no drops, so the picker promises none; a file the window hands over as dropped becomes the input', async () => {
    const { road } = session;
    const { page, context, clip } = await openForm('dropped.mp4');
    const picker = page.getByTestId('input-picker');
    await picker.getByText('Click to select input video', { exact: true }).waitFor();
    assert.equal(await picker.getByText(/drag/i).count(), 0);

    // What the desktop window does with a drop: it grants the dropped files (here the dialog does,
    // as this transport takes no drops) and sends their paths.
    await pickInDialog(road.backend, page, clip);
    await page.evaluate((paths) => window.__TAVRO_SHELL__.event.emit('file-dropped', { paths }), [join(userFolder(road.backend), 'notes.txt'), clip]);
    await page.getByTestId('input-path').and(page.locator(`[title="${clip}"]`)).waitFor({ timeout: 15000 });
    assert.equal(await fact(page, 'Container'), 'MP4');
    await page.evaluate(() => window.__TAVRO_SHELL__.event.emit('file-dropped', { paths: ['/tmp/notes.txt'] }));
    await page.getByTestId('form-error').getByText('Drop a video file (.mp4, .mkv, .mov, .avi, .webm, .gif).').waitFor();
    assert.equal(await page.getByTestId('input-path').getAttribute('title'), clip);
    await context.close();
  });

  test('a name typed for one task is not carried into the next: the pipeline form shows the name its item gets', async () => {
    const { page, context } = await openForm('big.mp4', { out: 'out-names', picked: true });
    await page.getByLabel('Output Filename').fill('big_upscale');
    await page.getByRole('button', { name: 'Add to Queue' }).click();
    await page.getByTestId('queue-page').waitFor({ timeout: 15000 });

    // The next task starts with an empty name, in either mode, and the pipeline queued from it
    // carries none: it gets the automatic name, not the one typed for the task before.
    await openAddTask(page);
    assert.equal(await page.getByLabel('Output Filename').inputValue(), '');
    await page.getByLabel('Pipeline Mode').check();
    const field = page.getByLabel('Output Filename');
    assert.equal(await field.getAttribute('placeholder'), 'Optional, without extension');
    assert.equal(await field.inputValue(), '');
    await page.getByRole('button', { name: 'Add Pipeline to Queue' }).click();
    await page.getByTestId('queue-page').waitFor({ timeout: 15000 });
    let [single, pipeline] = await storedItems(page);
    assert.equal(single.outputFileName, 'big_upscale');
    assert.equal(pipeline.isPipeline, true);
    assert.equal(pipeline.outputFileName, undefined);
    await page.getByTestId(`queue-card-${pipeline.id}`).getByRole('button', { name: 'Configure Pipeline' }).click();
    const configure = page.getByRole('dialog', { name: 'Configure Pipeline' });
    await configure.getByRole('tab', { name: 'Encoding' }).click();
    assert.equal(await configure.getByLabel('Output filename').inputValue(), '');
    await configure.getByRole('button', { name: 'Cancel' }).click();

    // A name typed in the pipeline form is the one its item carries.
    await openAddTask(page);
    await page.getByLabel('Pipeline Mode').check();
    await page.getByLabel('Output Filename').fill('graded');
    await page.getByRole('button', { name: 'Add Pipeline to Queue' }).click();
    await page.getByTestId('queue-page').waitFor({ timeout: 15000 });
    [, , pipeline] = await storedItems(page);
    assert.equal(pipeline.outputFileName, 'graded');
    await context.close();
  });

  test('an output name that cannot be used is refused with its reason; a usable one is kept as typed', async () => {
    const { page, context } = await openForm('named.mp4', { out: 'out-refused', picked: true });
    const field = page.getByLabel('Output Filename');
    const add = page.getByRole('button', { name: 'Add to Queue' });
    for (const [name, reason] of [
      ['clips/my clip', 'Output filename cannot contain / or \\: type a name only; the file is written to the output directory'],
      ['C:\\video\\my clip', 'Output filename cannot contain / or \\: type a name only; the file is written to the output directory'],
      [' my clip', 'Output filename cannot start or end with a space'],
      ['.hidden', "Output filename cannot start with '.' or '~'"],
    ]) {
      await field.fill(name);
      await page.getByTestId('page-addtask').getByText(reason, { exact: true }).first().waitFor({ timeout: 5000 });
      assert.equal(await field.getAttribute('aria-invalid'), 'true', name);
      assert.equal(await field.inputValue(), name);
      assert.equal(await add.isDisabled(), true, name);
    }
    await field.fill('my clip (final)');
    await add.waitFor({ state: 'visible' });
    assert.equal(await field.getAttribute('aria-invalid'), 'false');
    await add.click();
    await page.getByTestId('queue-page').waitFor({ timeout: 15000 });
    const items = await storedItems(page);
    assert.equal(items.at(-1).outputFileName, 'my clip (final)');
    await context.close();
  });

  test('an .mp4 file shows MP4 as its container, with its audio and subtitle tracks and their languages; picked again, it is read again', async () => {
    const { road, browser } = session;
    const videos = userFolder(road.backend);
    const plain = join(videos, 'plain.mp4');
    makeClip(plain, 1);
    const subs = join(road.work, 'subs.srt');
    writeFileSync(subs, '1\n00:00:00,000 --> 00:00:00,500\nhello\n');
    const tracked = join(videos, 'tracked.mp4');
    execFileSync('ffmpeg', ['-y', '-v', 'error', '-i', plain, '-i', plain, '-i', subs, '-map', '0:v', '-map', '0:a', '-map', '1:a', '-map', '2:s',
      '-c:v', 'copy', '-c:a', 'copy', '-c:s', 'mov_text', '-metadata:s:a:0', 'language=eng', '-metadata:s:a:1', 'language=jpn',
      '-metadata:s:s:0', 'language=ger', tracked]);

    let sent;
    const { page, context } = await openApp(browser, road.backend, '/App.html', { beforeLoad: (p) => { sent = followCommands(p); } });
    await openAddTask(page);
    await pickInput(page, road.backend, tracked);
    assert.equal(await fact(page, 'Container'), 'MP4');
    assert.equal(await fact(page, 'Audio Tracks'), 'AAC 1ch (eng); AAC 1ch (jpn)');
    assert.equal(await fact(page, 'Subtitle Tracks'), 'MOV_TEXT (ger)');

    await pickInput(page, road.backend, plain);
    await page.getByTestId('media-stats').getByText('Subtitle Tracks').waitFor();
    await page.waitForFunction(() => !document.querySelector('[data-testid="media-stats"]')?.textContent?.includes('jpn'));
    assert.equal(await fact(page, 'Container'), 'MP4');
    assert.equal(await fact(page, 'Audio Tracks'), 'AAC 1ch');
    assert.equal(await fact(page, 'Subtitle Tracks'), 'None');

    // The input picked once more is read again, and its facts and preview stay on the form. The
    // click waits for the preview first: the picker swaps its placeholder for the image when the
    // thumbnail arrives, and a press on the placeholder released on the image is no click.
    await page.getByAltText('Input preview').waitFor({ timeout: 15000 });
    const reads = sent.filter((m) => m.cmd === 'get_media_info').length;
    await pickInput(page, road.backend, plain);
    await sent.until('get_media_info', reads + 1, 15000);
    await page.getByAltText('Input preview').waitFor({ timeout: 15000 });
    assert.equal(await fact(page, 'Audio Tracks'), 'AAC 1ch');
    await context.close();
  });
});
