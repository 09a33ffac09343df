// A pipeline item stopped during a later step resumes at that step: the step before it is not run
// again, and the finished file holds exactly the frames of an uninterrupted run of the same item,
// with its sound.
//
// Every step of the VSPipe stand-in makes its output frames from its input's frames, and every
// source frame has its own brightness, so a frame missing, repeated or out of place shows in a
// frame-by-frame comparison.
import assert from 'node:assert/strict';
import { existsSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { userFolder } from './harness.mjs';
import { lumaFrames, makeNumberedClip, openWithQueue, probe, psnr, roadSession, showQueue, storedItems, streamStarts, waitForQueueIdle } from './road.mjs';
import { followLogs, framesWritten, stopOnProcessingPage, waitForFrames, waitForStopped } from './resume_support.mjs';

const session = roadSession({}, { ownTemp: true });

const SIZE = [128, 72];
const SECONDS = 2;
const FRAMES = 25 * SECONDS;

describe('pipeline resume', () => {
  test('a pipeline stopped in its second step resumes there and ends with the frames of an uninterrupted run', async () => {
    const { road, browser } = session;
    const clip = join(userFolder(road.backend), 'numbered.mp4');
    makeNumberedClip(clip, SECONDS);
    const models = join(road.backend.home, 'data', 'tavro', 'external', 'models');
    writeFileSync(join(models, 'tinymodel.onnx'), 'model');
    const scripts = join(road.work, 'src', 'inference');
    const step = (extra = {}) =>
      JSON.stringify({ from_input: true, width: SIZE[0], height: SIZE[1], fps: '25/1', progress: 'json', frame_delay_ms: 20, ...extra });
    writeFileSync(join(scripts, 'esrgan.py'), step());
    const sharpen = (extra) => {
      for (const name of ['sharpening.py', 'cas.py']) writeFileSync(join(scripts, name), step(extra));
    };
    sharpen();
    const out = userFolder(road.backend, join('Videos', 'out'));
    const item = (id) => ({
      id, isPipeline: true, status: 'pending', progress: 0, createdAt: '2026-01-01T00:00:00.000Z', inputVideo: clip, outputPath: out,
      outputFileName: `${id}.mp4`, dimensions: '64x36', duration: SECONDS, fps: 25,
      encoderSettings: { codec: 'x264', container: 'mp4', preset: 'ultrafast', crf: 10, audioMode: 'copy' },
      ffmpegParams: '-c:v libx264 -preset ultrafast -crf 10 -pix_fmt yuv420p',
      pipelineSteps: [
        { id: 'up', order: 0, type: 'upscaling', engine: 'realesrgan', backend: 'tensorrt', model: 'tinymodel', scale: 2, status: 'pending', progress: 0 },
        { id: 'sharp', order: 1, type: 'sharpening', status: 'pending', progress: 0 },
      ],
    });
    const logs = [];
    const { page, context, messages } = await openWithQueue(browser, road.backend, [item('whole'), item('stopped')], { beforeLoad: followLogs(logs) });
    await showQueue(page);
    await page.getByRole('button', { name: 'Start Processing' }).click();

    // The uninterrupted item's last step has read its script; the next item's last step stops at
    // frame 30 of 50, where it is stopped on the processing page.
    await waitForFrames(logs, 'whole.partial.mp4', 1);
    sharpen({ hang_after_frames: 30 });
    await waitForFrames(logs, 'stopped.partial.mp4', 30);
    await stopOnProcessingPage(page);
    const stopped = await waitForStopped(page, 'stopped', null);
    assert.deepEqual(stopped.pipelineSteps.map((s) => s.status), ['completed', 'failed'], JSON.stringify(stopped));
    assert.ok(!existsSync(join(out, 'stopped.mp4')), 'a stopped pipeline left a file under the final name');
    const firstStep = framesWritten(logs, 'pipeline_stopped_step0.mkv').from;

    // Resumed at the second step, which now runs to its end.
    sharpen();
    await page.getByTestId('queue-card-stopped').getByRole('button', { name: 'Resume' }).click();
    assert.deepEqual(await waitForQueueIdle(page), ['completed', 'completed'], messages.join('\n'));
    assert.equal(framesWritten(logs, 'pipeline_stopped_step0.mkv').from, firstStep, 'the completed first step ran again');
    assert.ok(logs.length > 0);
    const terminal = await page.evaluate(() => document.body.innerText);
    void terminal;

    const whole = lumaFrames(join(out, 'whole.mp4'), ...SIZE);
    assert.equal(whole.length, FRAMES);
    const resumed = lumaFrames(join(out, 'stopped.mp4'), ...SIZE);
    assert.equal(resumed.length, FRAMES, `resumed ${resumed.length} frames`);
    const worst = resumed.map((frame, i) => ({ i, db: psnr(frame, whole[i]) })).sort((a, b) => a.db - b.db)[0];
    assert.ok(worst.db > 30, `frame ${worst.i} differs from the uninterrupted run's (${worst.db.toFixed(1)} dB)`);
    const facts = probe(join(out, 'stopped.mp4'));
    assert.notEqual(facts.audioDuration, null, 'the resumed pipeline lost its sound');
    assert.ok(Math.abs(facts.audioDuration - facts.duration) <= 0.05, `audio ${facts.audioDuration}s, video ${facts.duration}s`);
    assert.deepEqual(streamStarts(join(out, 'stopped.mp4')), ['video@0.000', 'audio@0.000']);
    assert.ok(!existsSync(join(out, 'stopped.partial.mp4')), 'the stopped step left its partial file');
    // The finished items keep nothing of the stop: a copy or a later run of them starts at the first step.
    const resumeData = (await storedItems(page)).flatMap((i) => [
      ...Object.keys(i).filter((key) => key.startsWith('resume') || key === 'pipelineResumeTempDir').map((key) => `${i.id}.${key}`),
      ...(i.pipelineSteps ?? []).filter((s) => s.outputFile !== undefined).map((s) => `${i.id}.${s.id}.outputFile`),
    ]);
    assert.deepEqual(resumeData, []);
    await context.close();
  });
});
