// The file guard on the page's roads, with the back end's temporary folder one of its own, so that
// the user's folders and the work folder of the test are outside every place the page may reach
// unless the user chose it:
// a queued job whose output name is held by a link leading out writes its output under the next
// free name, never through the link, and leaves the link's target as it was; the studio preview renders a clip the user picked in the dialog (also one
// imported in the studio editor, with its effect) and refuses one the page names outside the
// allowed places, whether or not a file is there.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { existsSync, lstatSync, mkdirSync, readdirSync, readFileSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { followCommands, scriptDialogs, userFolder, invokeFromPage as invoke } from './harness.mjs';
import { interpolationItem, makeClip, openWithQueue, roadSession, showQueue, waitForQueueIdle } from './road.mjs';

const session = roadSession({}, { ownTemp: true });

const digest = (path) => createHash('sha256').update(readFileSync(path)).digest('hex');

// A studio plan of one clip, its first second on the timeline.
const onePlan = (clip) => ({
  version: 1, projectId: 'p', segments: [{ id: 's1', source: { clipPath: clip, originalIndex: 0, startTime: 0, endTime: 1 },
    timeline: { start: 0, end: 1, trackId: 'v1', trackOrder: 0 }, resolvedEffects: [] }],
});

describe('paths the page names pass the file guard', () => {
  test('a queued job whose output name is a link leading out takes the next free name and the link target stays', async () => {
    const { road, browser } = session;
    const videos = userFolder(road.backend);
    const clip = join(videos, 'clip.mp4');
    makeClip(clip, 1);
    const victim = join(road.work, 'victim.mp4');
    makeClip(victim, 2);
    const before = digest(victim);
    const out = join(videos, 'out');
    mkdirSync(out);
    symlinkSync(victim, join(out, 'clip_rife-46_2x.mp4'));
    road.rifeScript({ width: 64, height: 36, fps: '50/1', frames_per_input_second: 50 });

    const { page, context, messages } = await openWithQueue(browser, road.backend, [interpolationItem('job-e2e-link', clip, out, { duration: 1 })]);
    await showQueue(page);
    await page.getByRole('button', { name: 'Start Processing' }).click();
    await waitForQueueIdle(page);
    assert.equal(digest(victim), before, messages.join('\n'));
    assert.ok(lstatSync(join(out, 'clip_rife-46_2x.mp4')).isSymbolicLink());
    assert.ok(existsSync(join(out, 'clip_rife-46_2x (2).mp4')), readdirSync(out).join(', '));
    await context.close();
  });

  test('the studio preview renders a clip picked in the dialog and refuses one outside the allowed places', async () => {
    const { road, browser } = session;
    const videos = userFolder(road.backend);
    const picked = join(videos, 'picked.mp4');
    makeClip(picked, 2);
    const unpicked = join(videos, 'unpicked.mp4');
    makeClip(unpicked, 2);
    const { page, context } = await openWithQueue(browser, road.backend, []);

    const preview = (clip) => invoke(page, 'render_studio_preview', { request: { plan: onePlan(clip), timelineTime: 0.5, applyEffects: false } });
    for (const clip of [unpicked, join(videos, 'missing.mp4')]) {
      assert.deepEqual(await preview(clip), { ok: false, value: `Path is outside allowed roots: ${clip}` });
      assert.deepEqual(await invoke(page, 'validate_studio_plan', { request: { plan: onePlan(clip) } }),
        { ok: true, value: { valid: false, reasons: [`Segment 0 source clip: Path is outside allowed roots: ${clip}`], warnings: [] } });
    }

    await scriptDialogs(road.backend, [picked]);
    assert.deepEqual(await invoke(page, 'select_video_file', {}), { ok: true, value: picked });
    const rendered = await preview(picked);
    assert.equal(rendered.ok, true, rendered.value);
    assert.ok(existsSync(rendered.value.framePath), rendered.value.framePath);
    assert.deepEqual(await invoke(page, 'validate_studio_plan', { request: { plan: onePlan(picked) } }),
      { ok: true, value: { valid: true, reasons: [], warnings: [] } });
    await context.close();
  });

  test('a clip imported in the studio editor previews with its effect', async () => {
    const { road, browser } = session;
    const clip = join(userFolder(road.backend), 'imported.mp4');
    makeClip(clip, 2);
    writeFileSync(join(road.work, 'src', 'inference', 'sharpening.py'), JSON.stringify({ width: 64, height: 36, fps: '25/1', frames_per_input_second: 25 }));
    let sent = [];
    const { page, context, messages } = await openWithQueue(browser, road.backend, [], {
      viewport: { width: 1600, height: 900 },
      beforeLoad: (p) => { sent = followCommands(p); },
    });
    await page.getByRole('button', { name: 'Video Editor Studio' }).click();
    await page.getByTestId('editor-toolbar').waitFor({ timeout: 15000 });
    await scriptDialogs(road.backend, [clip]);
    await page.getByRole('button', { name: 'Import media' }).first().click();
    await page.getByTestId('media-bin-row').first().waitFor({ timeout: 15000 });

    // Onto the start of V1 (below the 28 px ruler and the first 80 px lane), where it fills the fitted zoom.
    const canvas = page.getByTestId('timeline-canvas');
    const box = await canvas.boundingBox();
    await page.getByTestId('media-bin-row').first().dragTo(canvas, { targetPosition: { x: 2, y: 28 + 80 + 40 } });
    await page.mouse.click(box.x + box.width / 2, box.y + 28 + 80 + 40);
    await page.getByTestId('inspector').getByText('imported.mp4').waitFor();
    await page.getByTestId('effects-picker').getByRole('button', { name: /^Effects\s/ }).click();
    await page.locator('[data-testid="effect-entry"][data-effect-type="sharpening"]').click();
    await page.getByTestId('inspector-effect').getByText('Sharpening').first().waitFor();

    await page.getByText('Output', { exact: true }).first().click();
    await page.mouse.click(box.x + box.width / 2, box.y + 10);
    const render = await sent.until('render_studio_preview', 1).catch((error) => assert.fail(`${error.message}\n${messages.slice(-20).join('\n')}`));
    assert.equal(render.payload.request.plan.segments[0].source.clipPath, clip);
    await page.waitForFunction(() => /^Output: \d+ ms/.test(document.querySelector('[data-testid="preview-diagnostics"]')?.textContent ?? '')
      && document.querySelector('[data-testid="preview-frame"]')?.naturalWidth > 0, undefined, { timeout: 60000 });
    await context.close();
  });
});
