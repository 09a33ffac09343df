// A node-graph pipeline keeps its input's frames: a 50-frame clip with sound through an upscaling
// and a sharpening step gives 50 frames, with video and sound starting together (the step between
// them is a Matroska file, whose sound must not push the video back).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { userFolder } from './harness.mjs';
import { makeClip, openWithQueue, probe, roadSession, showQueue, waitForQueueIdle } from './road.mjs';

const session = roadSession({}, { ownTemp: true });

const startTimes = (path) =>
  execFileSync('ffprobe', ['-v', 'error', '-show_entries', 'stream=codec_type,start_time', '-of', 'csv=p=0', path], { encoding: 'utf8' })
    .trim().split('\n').map((line) => line.split(','));

describe('pipeline frames', () => {
  test('input -> upscaling -> sharpening -> output keeps the frame count', async () => {
    const { road, browser } = session;
    const clip = join(userFolder(road.backend), 'fifty.mp4');
    makeClip(clip, 2);
    writeFileSync(join(road.backend.home, 'data', 'tavro', 'external', 'models', 'tinymodel.onnx'), 'model');
    // Each step writes as many frames as its input lasts at 25 fps.
    const scenario = JSON.stringify({ width: 128, height: 72, fps: '25/1', frames_per_input_second: 25 });
    for (const script of ['esrgan.py', 'sharpening.py', 'cas.py']) writeFileSync(join(road.work, 'src', 'inference', script), scenario);
    const out = userFolder(road.backend, join('Videos', 'out'));
    const item = {
      id: 'job-e2e-graph', isPipeline: true, status: 'pending', progress: 0, createdAt: '2026-01-01T00:00:00.000Z', inputVideo: clip,
      outputPath: out, outputFileName: 'graph.mp4', dimensions: '64x36', duration: 2, fps: 25,
      encoderSettings: { codec: 'x264', container: 'mp4', preset: 'ultrafast', crf: 35, audioMode: 'copy' },
      pipelineSteps: [
        { id: 'up', order: 0, type: 'upscaling', engine: 'realesrgan', backend: 'tensorrt', model: 'tinymodel', scale: 2, status: 'pending', progress: 0 },
        { id: 'sharp', order: 1, type: 'sharpening', status: 'pending', progress: 0 },
      ],
    };
    const { page, context, messages } = await openWithQueue(browser, road.backend, [item]);
    await showQueue(page);
    await page.getByRole('button', { name: 'Start Processing' }).click();
    assert.deepEqual(await waitForQueueIdle(page), ['completed'], messages.join('\n'));
    await context.close();

    const result = probe(join(out, 'graph.mp4'));
    assert.equal(result.frames, 50);
    assert.ok(Math.abs(result.duration - 2) < 0.021, `duration ${result.duration}`);
    assert.ok(result.audioDuration !== null);
    const starts = startTimes(join(out, 'graph.mp4'));
    assert.deepEqual(starts.map(([, start]) => Number(start)), starts.map(() => 0), JSON.stringify(starts));
  });
});
