// A queued pipeline item runs through the real back end: its colour-fix step leaves the page as a
// run_effect request that carries the step's own settings, and the back end runs the job (VSPipe is
// the stand-in; FFmpeg is real) so that the item completes.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { followCommands, userFolder } from './harness.mjs';
import { openWithQueue, showQueue } from './road.mjs';
import { backendSession } from './session.mjs';

// The user's clip and output folder live in the home's Videos, which the back end's file guard
// does not trust: the page reaches them as the user picked them.
const session = backendSession({ work: 'pipeline', standin: true, ownTemp: true });

const STEP_SETTINGS = { waveletLevels: 3, colorStrength: 0.8, referencePath: '/ref/grade.png' };

function pipelineItem(clip) {
  return {
    id: 'job-e2e-pipeline',
    isPipeline: true,
    status: 'pending',
    progress: 0,
    createdAt: '2026-01-01T00:00:00.000Z',
    inputVideo: clip,
    outputPath: userFolder(session.backend, join('Videos', 'out')),
    outputFileName: 'graded.mp4',
    dimensions: '64x36',
    duration: 0.24,
    fps: 25,
    encoderSettings: { codec: 'x264', container: 'mp4', preset: 'ultrafast', crf: 35 },
    pipelineSteps: [{ id: 'step-1', order: 0, type: 'color_fix', engine: 'color_fix', status: 'pending', progress: 0, ...STEP_SETTINGS }],
  };
}

describe('pipeline item', () => {
  test('a colour-fix step reaches the back end with its settings and the item completes', async () => {
    const clip = join(userFolder(session.backend), 'clip.mp4');
    execFileSync('ffmpeg', ['-y', '-v', 'error', '-f', 'lavfi', '-i', 'testsrc=size=64x36:rate=25', '-frames:v', '6', '-pix_fmt', 'yuv420p', clip]);
    const record = join(session.work, 'vspipe-record.json');
    writeFileSync(join(session.work, 'src', 'inference', 'color_fix.py'), JSON.stringify({ width: 64, height: 36, fps: '25/1', frames: 6, record_to: record }));

    let sent = [];
    // The queue is in place before the first page script runs, as a stored queue is at start-up.
    const { page, context, messages } = await openWithQueue(session.browser, session.backend, [pipelineItem(clip)],
      { beforeLoad: (p) => { sent = followCommands(p); } });
    await showQueue(page);
    await page.getByRole('button', { name: 'Start Processing' }).click();

    // The run is over once the stored item leaves "processing".
    const status = await page.waitForFunction(
      () => {
        const item = JSON.parse(localStorage.getItem('tavro-queue-state-v1') ?? '{}').items?.[0];
        return item && item.status !== 'pending' && item.status !== 'processing' ? item.status : false;
      },
      undefined,
      { timeout: 60000 },
    );
    assert.equal(await status.jsonValue(), 'completed', messages.join('\n'));

    const effects = sent.filter((message) => message.cmd === 'run_effect');
    assert.equal(effects.length, 1);
    const request = effects[0].payload.request;
    assert.equal(request.effect_type, 'color_fix');
    assert.equal(request.input_file, clip);
    assert.deepEqual(request.effect_params, { wavelet_levels: 3, color_strength: 0.8, reference_path: '/ref/grade.png' });
    // The back end ran the job on the step's input and wrote the item's output.
    const params = JSON.parse(readFileSync(record, 'utf8')).params;
    assert.equal(params.file, clip);
    // The colour-fix script gets the step's own settings.
    assert.equal(params.wavelet_levels, 3);
    assert.ok(Math.abs(params.color_strength - 0.8) < 1e-6, String(params.color_strength));
    assert.equal(params.reference_path, '/ref/grade.png');
    assert.ok(existsSync(join(userFolder(session.backend), 'out', 'graded.mp4')));
    await context.close();
  });

  test('a failed step says "failed" once: the step, then the job\'s cause', async () => {
    const clip = join(userFolder(session.backend), 'broken.mp4');
    execFileSync('ffmpeg', ['-y', '-v', 'error', '-f', 'lavfi', '-i', 'testsrc=size=64x36:rate=25', '-frames:v', '6', '-pix_fmt', 'yuv420p', clip]);
    // VSPipe ends well but writes no stream FFmpeg can read: the job fails with FFmpeg's failure.
    writeFileSync(join(session.work, 'src', 'inference', 'color_fix.py'), JSON.stringify({ raw_bytes: 64 }));
    const item = { ...pipelineItem(clip), id: 'job-e2e-pipeline-failed', outputFileName: 'broken-out.mp4' };
    const { page, context } = await openWithQueue(session.browser, session.backend, [item]);
    await showQueue(page);
    await page.getByRole('button', { name: 'Start Processing' }).click();
    await page.waitForFunction(
      () => JSON.parse(localStorage.getItem('tavro-queue-state-v1') ?? '{}').items?.[0]?.status === 'failed',
      undefined,
      { timeout: 60000 },
    );
    await page.keyboard.press('Control+4');
    const failure = page.getByTestId('queue-card-job-e2e-pipeline-failed').getByTestId('queue-card-failure');
    await failure.waitFor({ timeout: 60000 });
    const text = await failure.getAttribute('title');
    assert.match(text, /^Pipeline step 1 \(color_fix\) failed: FFmpeg failed/);
    assert.equal(/(Pipeline|color_fix) failed/.test(text), false, text);
    await context.close();
  });
});
