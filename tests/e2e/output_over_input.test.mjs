// A result is never written over the file it is made from: every command that writes a file, and a
// queued pipeline, refuses an output that is one of its inputs (the same path, a link to it, or a
// hard link) before anything is written, and the input stays as it was.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { linkSync, mkdirSync, readFileSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { pickInDialog, userFolder } from './harness.mjs';
import { makeClip, openWithQueue, probe, roadSession, showQueue, waitForQueueIdle } from './road.mjs';

const session = roadSession();

const digest = (path) => createHash('sha256').update(readFileSync(path)).digest('hex');
const REFUSAL = /the output \S+ is the input file \S+; choose another output name or folder/;
const ENCODE = '-c:v libx264 -preset ultrafast -crf 35';

// A folder D of the user's Videos with keep.mp4 (50 frames with sound), a hard link to it, a link
// to D and a second clip.
function layout(road, name) {
  const videos = userFolder(road.backend);
  const dir = join(videos, name);
  mkdirSync(dir);
  const clip = join(dir, 'keep.mp4');
  makeClip(clip, 2);
  linkSync(clip, join(dir, 'linked.mp4'));
  symlinkSync(dir, join(videos, `${name}-link`));
  makeClip(join(dir, 'other.mp4'), 1);
  return { dir, clip, dirLink: join(videos, `${name}-link`) };
}

describe('an output that is its own input', () => {
  test('every command refuses it and leaves the input intact', async () => {
    const { road, browser } = session;
    const { dir, clip, dirLink } = layout(road, 'D');
    const other = join(dir, 'other.mp4');
    const runtime = join(road.backend.home, 'data', 'tavro', 'external');
    for (const model of ['tinymodel.onnx', 'drunet_color.onnx']) writeFileSync(join(runtime, 'models', model), 'model');
    for (const script of ['esrgan.py', 'color_fix.py', 'dpir.py'])
      writeFileSync(join(road.work, 'src', 'inference', script), JSON.stringify({ width: 64, height: 36, fps: '25/1', frames: 50 }));
    const before = { clip: digest(clip), other: digest(other) };

    const upscaling = (extra) => ({ request: { input_file: clip, output_dir: dir, dimensions: [64, 36], scale: 2, engine: 'realesrgan',
      backend: 'tensorrt', model: 'tinymodel', ffmpeg_params: ENCODE, extension: '.mp4', ...extra } });
    const cases = [
      ['run_upscaling', upscaling({ file_out: 'keep' })],
      // The output name is a hard link of the input.
      ['run_upscaling', upscaling({ file_out: 'linked' })],
      // The output folder is a symbolic link to the input's folder.
      ['run_effect', { request: { input_file: clip, output_dir: dirLink, effect_type: 'color_fix', engine: 'color_fix', ffmpeg_params: ENCODE,
        extension: '.mp4', output_filename: 'keep.mp4' } }],
      ['run_restoration', { request: { input_file: clip, output_dir: dir, engine: 'dpir', backend: 'TensorRT', model: 'denoise',
        ffmpeg_params: ENCODE, extension: '.mp4', output_filename: 'keep' } }],
      ['run_pass_resize', { inputFile: clip, outputPath: clip, longestEdgePx: 64 }],
      ['encode_to_gif', { inputPath: clip, outputPath: join(dir, 'linked.mp4') }],
      ['cap_output_fps', { inputPath: clip, outputPath: join(dirLink, 'keep.mp4'), maxFps: 10 }],
      ['loop_to_duration', { inputPath: clip, outputPath: clip, minDurationSecs: 5 }],
      ['extract_alpha_channel', { inputPath: clip, outputPath: clip }],
      ['merge_alpha_channel', { rgbPath: other, alphaPath: clip, outputPath: clip }],
      ['extract_and_concat_segments', { segments: [{ startTime: 0, endTime: 1, originalIndex: 0, clipPath: other },
        { startTime: 0, endTime: 1, originalIndex: 1, clipPath: clip }], outputPath: clip }],
      ['run_studio_plan', { request: { runId: 'e2e-self', outputDir: dir, outputFilename: 'keep.mp4', ffmpegParams: ENCODE, plan: { version: 1,
        projectId: 'p', segments: [{ id: 's1', source: { clipPath: clip, originalIndex: 0, startTime: 0, endTime: 1 },
          timeline: { start: 0, end: 1, trackId: 'v1', trackOrder: 0 }, resolvedEffects: [] }] } } }],
    ];

    const { page, context } = await openWithQueue(browser, road.backend, []);
    // The user picked both clips and the folder D as the output folder.
    for (const file of [clip, other]) await pickInDialog(road.backend, page, file);
    await pickInDialog(road.backend, page, dir, 'select_output_directory');
    const answers = await page.evaluate(async (list) => {
      const out = [];
      for (const [cmd, payload] of list) {
        try {
          out.push({ cmd, ok: true, value: await window.__TAVRO_SHELL_INTERNALS__.invoke(cmd, payload) });
        } catch (error) {
          out.push({ cmd, ok: false, error: String(error?.message ?? error) });
        }
      }
      return out;
    }, cases);
    await context.close();

    for (const answer of answers) {
      assert.equal(answer.ok, false, `${answer.cmd} answered ${JSON.stringify(answer.value)}`);
      assert.match(answer.error, REFUSAL, answer.cmd);
    }
    assert.match(answers[0].error, new RegExp(`^Pipeline failed: the output ${dir}/keep\\.mp4 is the input file ${clip};`));
    assert.equal(digest(clip), before.clip);
    assert.equal(digest(other), before.other);
    const kept = probe(clip);
    assert.equal(kept.frames, 50);
    assert.ok(kept.audioDuration > 1.9, `audio ${kept.audioDuration}`);
  });

  test('a queued pipeline whose output is its input fails before its first step', async () => {
    const { road, browser } = session;
    const { dir, clip } = layout(road, 'P');
    const before = digest(clip);
    writeFileSync(join(road.work, 'src', 'inference', 'color_fix.py'), JSON.stringify({ width: 64, height: 36, fps: '25/1', frames: 50 }));
    const step = (id, order) => ({ id, order, type: 'color_fix', engine: 'color_fix', status: 'pending', progress: 0 });
    const item = {
      id: 'job-e2e-self', isPipeline: true, status: 'pending', progress: 0, createdAt: '2026-01-01T00:00:00.000Z', inputVideo: clip,
      outputPath: dir, outputFileName: 'keep.mp4', dimensions: '64x36', duration: 2, fps: 25,
      encoderSettings: { codec: 'x264', container: 'mp4', preset: 'ultrafast', crf: 35 }, pipelineSteps: [step('a', 0), step('b', 1)],
    };
    const { page, context } = await openWithQueue(browser, road.backend, [item]);
    await showQueue(page);
    await page.getByRole('button', { name: 'Start Processing' }).click();
    assert.deepEqual(await waitForQueueIdle(page), ['failed']);
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('tavro-queue-state-v1')).items[0]);
    assert.match(stored.failureReason, /Failed to run pipeline: the output \S+keep\.mp4 is the input file \S+keep\.mp4/);
    assert.equal(digest(clip), before);
    await context.close();
  });
});
