// The dialogs a queue card opens (the profile select, Advanced Options, a pipeline step's chip with
// the downscale dialog, Configure Pipeline): each saved change reaches the back end in the job's
// request when the queue runs.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { followCommands, userFolder } from './harness.mjs';
import { interpolationItem, makeClip, openWithQueue, pipelineItem, roadSession, showQueue, storedItems, waitForQueueIdle } from './road.mjs';

const session = roadSession({}, { ownTemp: true });

function gradedPipeline(clip, out) {
  return pipelineItem('job-e2e-pipeline', clip, out, {
    outputFileName: 'graded.mp4',
    duration: 1,
    encoderSettings: { codec: 'x264', container: 'mp4', preset: 'ultrafast', crf: 35 },
    pipelineSteps: [
      { id: 'step-1', order: 0, type: 'pass_resize', engine: 'pass_resize', status: 'pending', progress: 0, passResizeLongestEdge: 1080 },
      { id: 'step-2', order: 1, type: 'color_fix', engine: 'color_fix', status: 'pending', progress: 0, waveletLevels: 3, colorStrength: 0.8 },
    ],
  });
}

describe('queue card dialogs', () => {
  test('profile, advanced options, downscale and pipeline changes reach the job requests', async () => {
    const { road, browser } = session;
    const clip = join(userFolder(road.backend), 'clip.mp4');
    makeClip(clip, 1);
    const out = userFolder(road.backend, join('Videos', 'out'));
    road.rifeScript({ width: 64, height: 36, fps: '50/1', frames_per_input_second: 50 });
    writeFileSync(join(road.work, 'src', 'inference', 'color_fix.py'), JSON.stringify({ width: 64, height: 36, fps: '25/1', frames_per_input_second: 25 }));
    let sent = [];
    const { page, context, messages } = await openWithQueue(
      browser,
      road.backend,
      [interpolationItem('job-e2e-single', clip, out, { duration: 1 }), gradedPipeline(clip, out)],
      { beforeLoad: (p) => { sent = followCommands(p); } },
    );
    await showQueue(page);
    const single = page.getByTestId('queue-card-job-e2e-single');
    const pipeline = page.getByTestId('queue-card-job-e2e-pipeline');

    // Profile select (one this CPU-only machine is offered), then Configure: the multiplier becomes 4x.
    await single.getByLabel('Profile').selectOption('interpolation-cpu');
    await single.getByRole('button', { name: 'Configure', exact: true }).click();
    const advanced = page.getByRole('dialog', { name: 'Advanced Options' });
    await advanced.getByRole('button', { name: '4x' }).click();
    // The user empties the output name the item was queued with.
    await advanced.getByRole('tab', { name: 'Encoding' }).click();
    const nameField = advanced.getByLabel('Output filename');
    assert.equal(await nameField.inputValue(), 'clip_rife-46_2x.mp4');
    await nameField.fill('');
    await advanced.getByRole('button', { name: 'Save Options' }).click();
    await advanced.waitFor({ state: 'hidden' });
    // Opened again, the field shows the name the run will use: the automatic one for the new settings.
    await single.getByRole('button', { name: 'Configure', exact: true }).click();
    await advanced.getByRole('tab', { name: 'Encoding' }).click();
    const shownName = await advanced.getByLabel('Output filename').inputValue();
    assert.match(shownName, /^clip_.+_4x/);
    await advanced.getByRole('button', { name: 'Cancel' }).click();
    await advanced.waitFor({ state: 'hidden' });

    // The downscale step's chip: longest edge 720.
    await pipeline.getByRole('button', { name: 'Step 1: pass_resize' }).click();
    const downscale = page.getByRole('dialog', { name: 'Downscale between passes' });
    await downscale.getByLabel('Longest edge (px)').fill('720');
    await downscale.getByRole('button', { name: 'Save' }).click();
    await downscale.waitFor({ state: 'hidden' });

    // The colour-fix step's chip opens the advanced options without the encoding tab.
    await pipeline.getByRole('button', { name: 'Step 2: color_fix' }).click();
    const stepOptions = page.getByRole('dialog', { name: 'Advanced Options' });
    await stepOptions.waitFor();
    assert.equal(await stepOptions.getByRole('tab', { name: 'Encoding' }).count(), 0);
    await stepOptions.getByRole('button', { name: 'Cancel' }).click();
    await stepOptions.waitFor({ state: 'hidden' });

    // Configure Pipeline: the final output's name.
    await pipeline.getByRole('button', { name: 'Configure Pipeline' }).click();
    const configure = page.getByRole('dialog', { name: 'Configure Pipeline' });
    await configure.getByRole('tab', { name: 'Encoding' }).click();
    await configure.getByLabel('Output filename').fill('piped');
    await configure.getByRole('button', { name: 'Save Pipeline' }).click();
    await configure.waitFor({ state: 'hidden' });

    const [storedSingle, storedPipeline] = await storedItems(page);
    assert.equal(storedSingle.profileId, 'interpolation-cpu');
    assert.equal(storedPipeline.pipelineSteps[0].passResizeLongestEdge, 720);

    await page.getByRole('button', { name: 'Start Processing' }).click();
    await waitForQueueIdle(page);
    const interpolation = sent.find((m) => /^run_(rife|cain|gmfss)_trt$|^run_vfimamba$/.test(m.cmd))?.payload.request;
    assert.ok(interpolation, `no interpolation request: ${sent.map((m) => m.cmd).join(', ')}\n${messages.join('\n')}`);
    // The profile's model, and the multiplier chosen in the dialog.
    assert.equal(interpolation.model, 'rvp-v2');
    assert.equal(interpolation.multi, 4);
    // The run writes under the name the dialog showed, not the emptied one.
    assert.ok(!JSON.stringify(interpolation).includes('clip_rife-46_2x'), JSON.stringify(interpolation));
    assert.ok(JSON.stringify(interpolation).includes(shownName.replace(/\.mp4$/, '')), `${shownName} in ${JSON.stringify(interpolation)}`);
    const resize = sent.find((m) => m.cmd === 'run_pass_resize')?.payload;
    assert.equal(resize?.longestEdgePx, 720, sent.map((m) => m.cmd).join(', '));
    const effect = sent.find((m) => m.cmd === 'run_effect')?.payload.request;
    assert.match(effect?.output_filename ?? '', /^piped/, JSON.stringify(effect));
    await context.close();
  });
});
