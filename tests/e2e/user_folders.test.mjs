// The user's media in a folder of their home (`Videos`, `Documents`), which is no root of the back
// end's file guard, as on a user's machine: every place the application writes by default beside a
// picked file, or into a folder the user picked, works through the page, and the output is what
// ffprobe reads back. A picked file opens nothing else of its folder: its neighbours stay
// unreadable and are never replaced, and only new files named after it may be made beside it.
import assert from 'node:assert/strict';
import { copyFileSync, existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { openApp, pickInDialog, scriptDialogs, userFolder } from './harness.mjs';
import { interpolationItem, makeClip, openWithQueue, probe, roadSession, showQueue, waitForQueueIdle } from './road.mjs';
import { runSync } from '../support/run_child_sync.mjs';

// The back end's temporary folder is its own, so the home's Videos is no root.
const session = roadSession({}, { ownTemp: true });

// The page's call of a back-end command: its answer, or { error } with the text the page receives.
function invoke(page, cmd, args = {}) {
  return page.evaluate(async ([c, a]) => {
    try {
      return await window.__TAVRO_SHELL_INTERNALS__.invoke(c, a);
    } catch (error) {
      return { error: String(error) };
    }
  }, [cmd, args]);
}

// A media folder of its own under the test home's Videos, with a 2 s clip in it.
function mediaFolder(backend, name) {
  const folder = join(userFolder(backend), name);
  mkdirSync(folder, { recursive: true });
  makeClip(join(folder, 'clip480.mp4'), 2);
  return folder;
}

const segment = (clip, from, to, at) => ({
  id: `s-${at}`,
  source: { clipPath: clip, originalIndex: 0, startTime: from, endTime: to },
  timeline: { start: at, end: at + (to - from), trackId: 'v1', trackOrder: 0 },
  resolvedEffects: [],
});

// Each road: what the user picks in a dialog, the command the page sends, and the file it must
// leave (with the frames ffprobe counts in it, or null for a file that is no media).
const ROADS = [
  {
    name: 'a studio plan renders beside its clip',
    run: (page, folder, clip) => invoke(page, 'run_studio_plan', {
      request: { plan: { version: 1, projectId: 'p', segments: [segment(clip, 0, 1, 0)] }, runId: 'studio-road', outputDir: folder,
        ffmpegParams: '-c:v libx264 -preset ultrafast -pix_fmt yuv420p' },
    }),
    output: 'clip480_studio.mp4',
    frames: 25,
  },
  {
    name: 'a pipeline step (downscale between passes) writes beside its clip',
    run: (page, folder, clip) => invoke(page, 'run_pass_resize', { inputFile: clip, outputPath: join(folder, 'clip480_pass.mp4'), longestEdgePx: 64 }),
    output: 'clip480_pass.mp4',
    frames: 50,
  },
  {
    name: 'a GIF is encoded beside its clip',
    run: (page, folder, clip) => invoke(page, 'encode_to_gif', { inputPath: clip, outputPath: join(folder, 'clip480.gif') }),
    output: 'clip480.gif',
    frames: null,
  },
  {
    name: 'a picked GIF is converted to video beside it',
    before: (folder) => runSync('ffmpeg', ['-v', 'error', '-i', join(folder, 'clip480.mp4'), '-frames:v', '10', join(folder, 'anim.gif')]),
    pick: 'anim.gif',
    run: (page, folder) => invoke(page, 'convert_gif_to_video', { gifPath: join(folder, 'anim.gif'), outputDir: folder }),
    output: 'anim.mkv',
    frames: 10,
  },
  {
    name: 'the frame rate is capped beside its clip',
    run: (page, folder, clip) => invoke(page, 'cap_output_fps', { inputPath: clip, outputPath: join(folder, 'clip480_10fps.mp4'), maxFps: 10 }),
    output: 'clip480_10fps.mp4',
    frames: 20,
  },
  {
    name: 'a resumed item is joined beside its clip',
    run: (page, folder, clip) => invoke(page, 'join_resumed_output', {
      pieces: [{ path: clip, frames: 20 }, { path: clip }], outputPath: join(folder, 'clip480_rife.resume-merged.tmp.mp4'),
      ffmpegParams: '-c:v libx264 -preset ultrafast -pix_fmt yuv420p',
    }),
    output: 'clip480_rife.resume-merged.tmp.mp4',
    frames: 70,
  },
  {
    name: 'a job writes into the output folder the user picked',
    pickFolder: 'picked-out',
    run: (page, folder, clip) => invoke(page, 'run_pass_resize', { inputFile: clip, outputPath: join(folder, 'picked-out', 'any name.mp4'), longestEdgePx: 64 }),
    output: join('picked-out', 'any name.mp4'),
    frames: 50,
  },
  {
    name: 'a project is created where the user saved it',
    pick: null,
    run: async (page, folder, clip, backend) => {
      const project = join(userFolder(backend, 'Documents'), 'Holiday.tavro');
      await scriptDialogs(backend, [project]);
      const made = await invoke(page, 'create_project');
      const listed = await invoke(page, 'check_projects_existence', { projects: [project] });
      return { made, listed: listed.map?.((p) => p.path) ?? listed };
    },
    answer: (backend) => {
      const project = join(backend.home, 'Documents', 'Holiday.tavro');
      return { made: project, listed: [project] };
    },
    output: null,
  },
];

describe('user folders', () => {
  test('every default and picked output place works with media in the home, and ffprobe reads the output', async () => {
    const { road, browser } = session;
    const { page, context } = await openApp(browser, road.backend);
    const failures = [];
    for (const [index, road_] of ROADS.entries()) {
      const folder = mediaFolder(road.backend, `road-${index}`);
      const clip = join(folder, 'clip480.mp4');
      road_.before?.(folder);
      const pick = road_.pick === undefined ? 'clip480.mp4' : road_.pick;
      if (pick !== null) assert.equal(await pickInDialog(road.backend, page, join(folder, pick)), join(folder, pick), road_.name);
      if (road_.pickFolder) {
        mkdirSync(join(folder, road_.pickFolder));
        assert.equal(await pickInDialog(road.backend, page, join(folder, road_.pickFolder), 'select_output_directory'), join(folder, road_.pickFolder));
      }
      const answer = await road_.run(page, folder, clip, road.backend);
      if (answer?.error) {
        failures.push(`${road_.name}: ${answer.error}`);
        continue;
      }
      if (road_.answer) assert.deepEqual(answer, road_.answer(road.backend), road_.name);
      if (road_.output === null) continue;
      const output = join(folder, road_.output);
      assert.ok(existsSync(output), `${road_.name}: ${readdirSync(folder).join(', ')}`);
      if (road_.frames !== null) assert.equal(probe(output).frames, road_.frames, road_.name);
      // What the application made is the page's to read back, as the finished page does.
      const facts = await invoke(page, 'get_media_info', { filePath: output });
      assert.equal(facts?.error, undefined, `${road_.name}: ${facts?.error}`);
    }
    assert.deepEqual(failures, []);
    await context.close();
  });

  test('the studio exports to its default place beside an imported clip in the home', async () => {
    const { road, browser } = session;
    const folder = mediaFolder(road.backend, 'studio');
    const clip = join(folder, 'clip480.mp4');
    const { page, context, messages } = await openWithQueue(browser, road.backend, [], { viewport: { width: 1600, height: 900 } });
    await page.getByRole('button', { name: 'Video Editor Studio' }).click();
    await page.getByTestId('editor-toolbar').waitFor({ timeout: 15000 });
    await scriptDialogs(road.backend, [clip]);
    await page.getByRole('button', { name: 'Import media' }).first().click();
    const row = page.getByTestId('media-bin-row').first();
    await row.waitFor({ timeout: 60000 }).catch((error) => assert.fail(`${error.message}\n${messages.slice(-20).join('\n')}`));
    // Onto V1 (below the 28 px ruler and the 80 px lane above it).
    const box = await page.getByTestId('timeline-canvas').boundingBox();
    await row.dragTo(page.getByTestId('timeline-canvas'), { targetPosition: { x: 2, y: 28 + 80 + 40 } });
    await page.getByText('100%').waitFor({ timeout: 15000 });
    assert.ok(box.width > 0);
    const output = join(folder, 'clip480_studio.mp4');
    assert.equal(await page.getByTestId('editor-export-label').textContent(), 'Output:');
    assert.equal(await page.getByTestId('editor-export-path').getAttribute('title'), output);
    await page.getByRole('button', { name: 'Export to Queue' }).click();
    await page.getByTestId('queue-page').waitFor({ timeout: 15000 });
    await page.getByRole('button', { name: 'Start Processing' }).click();
    assert.deepEqual(await waitForQueueIdle(page, 120000), ['completed'], messages.slice(-30).join('\n'));
    const facts = probe(output);
    assert.ok(Math.abs(facts.duration - 2) < 0.2, JSON.stringify(facts));
    assert.ok(facts.audioDuration !== null, JSON.stringify(facts));
    await context.close();
  });

  test('a task handed back by the editor writes beside its input under its default name', async () => {
    const { road, browser } = session;
    const folder = mediaFolder(road.backend, 'addtask');
    const clip = join(folder, 'clip480.mp4');
    road.rifeScript({ width: 64, height: 36, fps: '50/1', frames_per_input_second: 50 });
    const item = interpolationItem('job-e2e-beside', clip, folder, { outputFileName: 'clip480_rife_2x.mp4' });
    const { page, context, messages } = await openWithQueue(browser, road.backend, [item], { pickFolders: false });
    await showQueue(page);
    await page.getByRole('button', { name: 'Start Processing' }).click();
    assert.deepEqual(await waitForQueueIdle(page), ['completed'], messages.slice(-30).join('\n'));
    assert.equal(probe(join(folder, 'clip480_rife_2x.mp4')).frames, 100);
    await context.close();
  });

  test('a picked file does not open its neighbours to reading or replacing', async () => {
    const { road, browser } = session;
    const folder = mediaFolder(road.backend, 'neighbours');
    const clip = join(folder, 'clip480.mp4');
    const secret = join(folder, 'secret.mp4');
    copyFileSync(clip, secret);
    // A file already there under a name the application would derive from the picked clip.
    const earlier = join(folder, 'clip480_studio.mp4');
    writeFileSync(earlier, 'the user\'s own file');
    const { page, context } = await openApp(browser, road.backend);
    await pickInDialog(road.backend, page, clip);
    const outside = (path) => `Path is outside allowed roots: ${path}`;
    const refusals = [
      ['get_media_info', { filePath: secret }, outside(secret)],
      ['generate_thumbnail', { filePath: earlier }, outside(earlier)],
      // Replacing what is there under another name.
      ['run_pass_resize', { inputFile: clip, outputPath: secret, longestEdgePx: 64 }, outside(folder)],
      // A new file not named after the picked one, or a hidden one.
      ['encode_to_gif', { inputPath: clip, outputPath: join(folder, 'other.gif') }, outside(folder)],
      ['encode_to_gif', { inputPath: clip, outputPath: join(folder, '.clip480.gif') }, outside(folder)],
      // Nor into a folder below it.
      ['encode_to_gif', { inputPath: clip, outputPath: join(folder, 'sub', 'clip480.gif') }, outside(join(folder, 'sub'))],
      // The page's own file writes get no new place beside it.
      ['write_json_file', { path: join(folder, 'clip480_notes.json'), content: '{}' }, outside(join(folder, 'clip480_notes.json'))],
      ['rename_file', { from: clip, to: earlier }, outside(clip)],
    ];
    mkdirSync(join(folder, 'sub'));
    for (const [cmd, args, expected] of refusals)
      assert.deepEqual(await invoke(page, cmd, args), { error: expected }, `${cmd} ${JSON.stringify(args)}`);
    // A derived name that is taken is never written over: the output takes the next free one.
    const moved = join(folder, 'clip480_studio (2).mp4');
    assert.equal(await invoke(page, 'run_pass_resize', { inputFile: clip, outputPath: earlier, longestEdgePx: 64 }), moved);
    assert.equal(readFileSync(earlier, 'utf8'), 'the user\'s own file');
    assert.deepEqual(readdirSync(folder).sort(), ['clip480.mp4', 'clip480_studio (2).mp4', 'clip480_studio.mp4', 'secret.mp4', 'sub']);
    assert.deepEqual(readdirSync(join(folder, 'sub')), []);
    // The page's file plug-in sees the picked file and nothing beside it.
    const seen = await page.evaluate(async (paths) => {
      const out = [];
      for (const path of paths) {
        try {
          out.push(await window.__TAVRO_SHELL_INTERNALS__.invoke('plugin:fs|exists', { path }));
        } catch (error) {
          out.push(String(error));
        }
      }
      return out;
    }, [clip, secret]);
    assert.deepEqual(seen, [true, `forbidden path: ${secret}`]);
    await context.close();
  });
});
