// Page script on the command bridge against the file access model, with the user's media in the
// home's Videos folder (no place of the back end's own) and only what was picked in the dialogs:
// the application creates only new files (a taken name, also a job's partial name, moves to the
// next free " (2)"), grants only what it made, keeps the user's picks apart from its outputs, and
// the page's own writers never reach a picked input.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { stopChild } from '../support/stop_child.mjs';
import { launchBrowser, openShellPage, pickInDialog, startBackend, userFolder, invokeFromPage as invoke } from './harness.mjs';
import { interpolationItem, makeClip, openWithQueue, roadSession, showQueue, storedItems, waitForQueueIdle } from './road.mjs';

const session = roadSession({}, { ownTemp: true });

const digest = (path) => createHash('sha256').update(readFileSync(path)).digest('hex');
const ENCODE = '-c:v libx264 -preset ultrafast -crf 35';
const OUTSIDE = /^Path is outside allowed roots: /;

// A folder of the user's Videos for one test, with its clip picked in the dialog.
async function pickedClip(road, page, folder, name = 'clip.mp4') {
  const dir = join(userFolder(road.backend), folder);
  mkdirSync(dir, { recursive: true });
  const clip = join(dir, name);
  makeClip(clip, 1);
  assert.equal(await pickInDialog(road.backend, page, clip), clip);
  return { dir, clip };
}

describe('the file access model on the command bridge', () => {
  test('a job never writes, renames or removes a neighbour at its partial name: both names move to " (2)"', async () => {
    const { road, browser } = session;
    const dir = join(userFolder(road.backend), 'partial');
    mkdirSync(dir);
    const clip = join(dir, 'clip.mp4');
    makeClip(clip, 1);
    const neighbour = join(dir, 'clip_rife-46_2x.partial.mp4');
    writeFileSync(neighbour, 'the user\'s own file');
    road.rifeScript({ width: 64, height: 36, fps: '50/1', frames_per_input_second: 50 });
    // Only the clip is picked: the output goes beside it under its default name.
    const { page, context, messages } = await openWithQueue(browser, road.backend, [interpolationItem('job-e2e-partial', clip, dir, { duration: 1 })],
      { pickFolders: false });
    await showQueue(page);
    await page.getByRole('button', { name: 'Start Processing' }).click();
    // The page follows the name the back end wrote.
    assert.deepEqual(await waitForQueueIdle(page), ['completed'], messages.join('\n'));
    assert.equal((await storedItems(page))[0].outputFileName, 'clip_rife-46_2x (2).mp4');
    await context.close();
    assert.equal(readFileSync(neighbour, 'utf8'), 'the user\'s own file', messages.join('\n'));
    assert.equal(existsSync(join(dir, 'clip_rife-46_2x.mp4')), false, 'the neighbour was renamed into the output');
    assert.ok(existsSync(join(dir, 'clip_rife-46_2x (2).mp4')), `${readdirSync(dir).join(', ')}\n${messages.slice(-20).join('\n')}`);
  });

  test('a refused or failed output grants nothing; names end in no slash and a dotted stem widens nothing', async () => {
    const { road, browser } = session;
    const { context, page } = await openShellPage(browser, road.backend);
    const { dir, clip } = await pickedClip(road, page, 'failed');
    const desktop = join(dir, 'clip.desktop');

    // FFmpeg cannot write a .desktop file: the output fails and leaves nothing granted.
    const capped = await invoke(page, 'cap_output_fps', { inputPath: clip, outputPath: desktop, maxFps: 10 });
    assert.equal(capped.ok, false, JSON.stringify(capped));
    assert.equal(existsSync(desktop), false);
    const written = await invoke(page, 'write_json_file', { path: desktop, content: '[Desktop Entry]\nExec=sh -c "touch /tmp/owned"\n' });
    assert.equal(written.ok, false, 'write_json_file wrote where a failed output was named');
    assert.match(written.value, OUTSIDE);
    assert.equal(existsSync(desktop), false);
    // A file the user later saves under that name stays theirs.
    writeFileSync(desktop, 'the user\'s own');
    const read = await invoke(page, 'plugin:fs|read_text_file', { path: desktop });
    assert.equal(read.ok, false, 'the page read a file it never made');

    // A name that ends in "/" is a folder's: refused, not cut to a bare name.
    const slashed = await invoke(page, 'cap_output_fps', { inputPath: clip, outputPath: `${join(dir, 'clip_cap.mp4')}/`, maxFps: 10 });
    assert.deepEqual(slashed, { ok: false, value: 'Invalid target path: a file name cannot end with \'/\'' });
    assert.equal(existsSync(join(dir, 'clip_cap.mp4')), false);

    // An output "a.b" beside the picked "a.b.mp4" does not make every "a..." name the page's.
    const dotted = join(dir, 'a.b.mp4');
    makeClip(dotted, 1);
    assert.equal(await pickInDialog(road.backend, page, dotted), dotted);
    await invoke(page, 'cap_output_fps', { inputPath: dotted, outputPath: join(dir, 'a.b'), maxFps: 10 });
    const widened = await invoke(page, 'cap_output_fps', { inputPath: dotted, outputPath: join(dir, 'apple.mp4'), maxFps: 10 });
    assert.equal(widened.ok, false, 'an output named after an output was allowed');
    assert.match(widened.value, OUTSIDE);
    assert.equal(existsSync(join(dir, 'apple.mp4')), false);
    await context.close();
  });

  test('the page\'s writers never replace a picked input, and a taken output name moves on', async () => {
    const { road, browser } = session;
    const { context, page } = await openShellPage(browser, road.backend);
    const { dir, clip } = await pickedClip(road, page, 'writers');
    const before = digest(clip);
    const over = await invoke(page, 'write_json_file', { path: clip, content: '{}' });
    assert.equal(over.ok, false, 'write_json_file replaced the picked clip');
    assert.match(over.value, OUTSIDE);
    for (const cmd of ['delete_file']) {
      const answer = await invoke(page, cmd, { path: clip });
      assert.equal(answer.ok, false, `${cmd} removed the picked clip`);
    }
    assert.equal(digest(clip), before);

    // A neighbour at the output's name is the user's: the output takes the next free name.
    const taken = join(dir, 'clip_small.mp4');
    writeFileSync(taken, 'the user\'s own');
    const resized = await invoke(page, 'run_pass_resize', { inputFile: clip, outputPath: taken, longestEdgePx: 64 });
    assert.equal(resized.ok, true, JSON.stringify(resized));
    assert.equal(readFileSync(taken, 'utf8'), 'the user\'s own');
    assert.ok(existsSync(join(dir, 'clip_small (2).mp4')), readdirSync(dir).join(', '));
    await context.close();
  });

  test('install_plugin takes only a picked folder or one of the application\'s, with one refusal', async () => {
    const { road, browser } = session;
    const { context, page } = await openShellPage(browser, road.backend);
    const home = road.backend.home;
    const project = join(home, 'proj');
    mkdirSync(project);
    writeFileSync(join(project, 'manifest.json'), JSON.stringify({ id: 'proj', name: 'Proj', version: '1.0.0', entry: 'main.py' }));
    writeFileSync(join(project, 'secret.txt'), 'secret');
    const empty = join(home, 'empty');
    mkdirSync(empty);
    const answers = [];
    for (const folder of [project, empty, join(home, 'missing')]) answers.push(await invoke(page, 'install_plugin', { sourcePath: folder }));
    assert.deepEqual(answers, [
      { ok: false, value: `Path is outside allowed roots: ${project}` },
      { ok: false, value: `Path is outside allowed roots: ${empty}` },
      { ok: false, value: `Path is outside allowed roots: ${join(home, 'missing')}` },
    ]);
    const files = await invoke(page, 'read_plugin_files', { pluginId: 'proj' });
    assert.equal(files.ok && JSON.stringify(files.value).includes('secret'), false);
    await context.close();
  });

  test('a second studio export to its default place takes the next free name', async () => {
    const { road, browser } = session;
    const { context, page } = await openShellPage(browser, road.backend);
    const { dir, clip } = await pickedClip(road, page, 'studio', 'clip480.mp4');
    const request = (runId) => ({ request: { runId, outputDir: dir, ffmpegParams: ENCODE, plan: { version: 1, projectId: 'p', segments: [
      { id: 's1', source: { clipPath: clip, originalIndex: 0, startTime: 0, endTime: 1 }, timeline: { start: 0, end: 1, trackId: 'v1', trackOrder: 0 },
        resolvedEffects: [] }] } } });
    const first = await invoke(page, 'run_studio_plan', request('e2e-first'));
    assert.equal(first.ok, true, JSON.stringify(first));
    const made = join(dir, 'clip480_studio.mp4');
    const before = digest(made);
    const second = await invoke(page, 'run_studio_plan', request('e2e-second'));
    assert.equal(second.ok, true, JSON.stringify(second));
    assert.equal(digest(made), before, 'the second export replaced the first');
    assert.ok(existsSync(join(dir, 'clip480_studio (2).mp4')), readdirSync(dir).join(', '));
    await context.close();
  });
});

describe('picks and outputs across a restart', () => {
  test('no number of outputs pushes the user\'s pick out of the record', async () => {
    let backend = await startBackend({}, { ownTemp: true });
    const browser = await launchBrowser();
    try {
      const dir = userFolder(backend);
      const clip = join(dir, 'clip.mp4');
      makeClip(clip, 1);
      let opened = await openShellPage(browser, backend);
      assert.equal(await pickInDialog(backend, opened.page, clip), clip);
      // 510 failing outputs beside the pick (a resize the tool refuses at once).
      const failed = await opened.page.evaluate(async (folder) => {
        let n = 0;
        for (let i = 0; i < 510; i++) {
          try {
            await window.__TAVRO_SHELL_INTERNALS__.invoke('run_pass_resize', { inputFile: `${folder}/clip.mp4`, outputPath: `${folder}/clip_${i}.mp4`, longestEdgePx: 1 });
          } catch {
            n++;
          }
        }
        return n;
      }, dir);
      assert.equal(failed, 510);
      await opened.context.close();

      await stopChild(backend.child, backend.exited, { graceMs: 15000, name: 'the back end' });
      backend = await startBackend({}, { home: backend.home, ownTemp: true });
      opened = await openShellPage(browser, backend);
      const info = await invoke(opened.page, 'get_media_info', { filePath: clip });
      assert.equal(info.ok, true, `the picked clip is no longer readable after the restart: ${info.value}`);
      await opened.context.close();
    } finally {
      await browser.close();
      await backend.stop();
    }
  });
});
