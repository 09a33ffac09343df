// The studio editor against the real back end: two clips imported through the file dialog and
// dropped on the timeline, one trimmed on the canvas and given an effect, the playhead scrubbed
// to a source frame, playback started, and the timeline exported to the queue as one studio item.
// The node editor: input → upscaling → sharpening → output queued as one pipeline item, which
// the back end runs (VSPipe is the stand-in; FFmpeg is real).
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync, renameSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { followCommands, launchBrowser, scriptDialogs, userFolder } from './harness.mjs';
import { makeClip, openWithQueue, probe, showQueue, startRoadBackend, storedItems, waitForQueueIdle } from './road.mjs';
import { canvasSettled, settled } from './settled.mjs';
import { until } from './until.mjs';

let road;
let browser;
let clipA;
let clipB;
// The user's clips, in the home's Videos: the studio writes beside them.
let videos;

before(async () => {
  road = await startRoadBackend({}, { ownTemp: true });
  videos = userFolder(road.backend);
  clipA = join(videos, 'alpha.mp4');
  clipB = join(videos, 'beta.mp4');
  makeClip(clipA, 3);
  makeClip(clipB, 2);
  // The sharpening script of the stand-in: a frame per frame of its input, at the input's size.
  writeFileSync(join(road.work, 'src', 'inference', 'sharpening.py'), JSON.stringify({ width: 64, height: 36, fps: '25/1', frames_per_input_second: 25 }));
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await road?.stop();
});

async function openEditor(page) {
  await page.getByRole('button', { name: 'Video Editor Studio' }).click();
  await page.getByTestId('editor-toolbar').waitFor({ timeout: 15000 });
}

async function importClip(page, backend, path, count) {
  await scriptDialogs(backend, [path]);
  await page.getByRole('button', { name: 'Import media' }).first().click();
  await page.getByTestId('media-bin-row').nth(count - 1).waitFor({ timeout: 15000 });
}

// The canvas point of a timeline time on the lane with the given index (ruler 28 px, lanes as laid out).
async function lanePoint(page, laneIndex, x) {
  const box = await page.getByTestId('timeline-canvas').boundingBox();
  const heights = [80, 80, 80, 60];
  const top = 28 + heights.slice(0, laneIndex).reduce((a, b) => a + b, 0);
  return { x: box.x + x, y: box.y + top + 40, box };
}

describe('studio editor', () => {
  test('imports, places, trims, adds an effect, scrubs, plays and exports a two-clip timeline', async () => {
    let sent = [];
    const { page, context, messages } = await openWithQueue(browser, road.backend, [], {
      viewport: { width: 1600, height: 900 },
      beforeLoad: (p) => { sent = followCommands(p); },
    });
    await openEditor(page);
    assert.equal(await page.getByRole('button', { name: 'Export to Queue' }).count(), 1);
    await importClip(page, road.backend, clipA, 1);
    await importClip(page, road.backend, clipB, 2);
    assert.match(await page.getByTestId('media-bin').innerText(), /alpha\.mp4[\s\S]*0:03 • 64x36/);

    // Drop alpha at the start of V1; the zoom is then fitted to its 3 s. Beta goes to V1 right after it.
    const canvas = page.getByTestId('timeline-canvas');
    const rows = page.getByTestId('media-bin-row');
    const v1 = await lanePoint(page, 1, 2);
    await rows.nth(0).dragTo(canvas, { targetPosition: { x: 2, y: v1.y - v1.box.y } });
    await page.getByText('100%').waitFor();
    const width = v1.box.width;
    const pxPerSecond = width / 3;
    // Zoom out so that both clips fit: 0.8 × 0.8 of the fitted zoom.
    await page.getByRole('button', { name: 'Zoom out (-)' }).click();
    await page.getByRole('button', { name: 'Zoom out (-)' }).click();
    const zoom = pxPerSecond * 0.64;
    await rows.nth(1).dragTo(canvas, { targetPosition: { x: Math.round(3 * zoom) + 2, y: v1.y - v1.box.y } });

    // Trim alpha's out-edge from 3 s back to about 2 s: press just inside its right end and drag left.
    const alphaRight = v1.box.x + 3 * zoom - 3;
    await page.mouse.move(alphaRight, v1.y);
    await page.mouse.down();
    await page.mouse.move(alphaRight - zoom / 2, v1.y, { steps: 4 });
    await page.mouse.move(v1.box.x + 2 * zoom, v1.y, { steps: 4 });
    await page.mouse.up();

    // Select beta and give it the sharpening effect.
    await page.mouse.click(v1.box.x + 3.5 * zoom, v1.y);
    await page.getByTestId('inspector').getByText('beta.mp4').waitFor();
    await page.getByTestId('effects-picker').getByRole('button', { name: /^Effects\s/ }).click();
    await page.locator('[data-testid="effect-entry"][data-effect-type="sharpening"]').click();
    await page.getByTestId('inspector-effect').getByText('Sharpening').first().waitFor();

    // Scrub on the ruler to 1 s, then show the output surface: a source frame of alpha at 1 s.
    const ruler = { x: v1.box.x, y: v1.box.y + 10 };
    await page.mouse.move(ruler.x + 0.2 * zoom, ruler.y);
    await page.mouse.down();
    await page.mouse.move(ruler.x + 1 * zoom, ruler.y, { steps: 5 });
    await page.mouse.up();
    await page.getByText('Output', { exact: true }).first().click();
    const frame = page.getByTestId('preview-frame');
    await frame.waitFor({ timeout: 20000 });
    await page.waitForFunction(() => {
      const img = document.querySelector('[data-testid="preview-frame"]');
      return img && img.complete && img.naturalWidth > 0;
    }, undefined, { timeout: 20000 });
    const extract = sent.filter((m) => m.cmd === 'extract_preview_frame').at(-1);
    assert.equal(extract.payload.inputPath, clipA);
    assert.ok(Math.abs(extract.payload.timestamp - 1) < 0.1, String(extract.payload.timestamp));
    assert.match(await page.getByTestId('preview-diagnostics').innerText(), /^Output: \d+ ms/);

    // A click on the ruler over beta renders its sharpened frame through the back end's preview.
    const rendersBefore = sent.filter((m) => m.cmd === 'render_studio_preview').length;
    await page.mouse.click(ruler.x + 3.5 * zoom, ruler.y);
    const render = await sent.until('render_studio_preview', rendersBefore + 1).catch((error) => assert.fail(`${error.message}\n${messages.slice(-20).join('\n')}`));
    assert.ok(Math.abs(render.payload.request.timelineTime - 3.5) < 0.1, String(render.payload.request.timelineTime));
    await page.waitForFunction(() => /^Output: \d+ ms/.test(document.querySelector('[data-testid="preview-diagnostics"]')?.textContent ?? '')
      && document.querySelector('[data-testid="preview-frame"]')?.naturalWidth > 0, undefined, { timeout: 60000 });

    // Live playback moves the clock.
    await page.getByText('Live', { exact: true }).first().click();
    const before = await page.getByTestId('editor-time').innerText();
    await page.getByRole('button', { name: 'Play/Pause (Space)' }).click();
    await page.waitForFunction((text) => document.querySelector('[data-testid="editor-time"]')?.textContent !== text, before, { timeout: 5000 });
    await page.getByRole('button', { name: 'Play/Pause (Space)' }).click();
    assert.equal(await page.locator('[data-testid="playback-container"] video').count() >= 1, true);

    // Export: one studio item whose plan has both segments, the trim and the effect, rendered beside alpha.
    assert.equal(await page.getByTestId('editor-export-label').textContent(), 'Output:');
    assert.equal(await page.getByTestId('editor-export-path').getAttribute('title'), join(videos, 'alpha_studio.mp4'));
    await page.getByRole('button', { name: 'Export to Queue' }).click();
    await page.getByTestId('queue-page').waitFor({ timeout: 15000 });
    const [item] = await storedItems(page);
    assert.ok(item?.id.startsWith('studio-'), messages.join('\n'));
    const plan = item.studioPlan;
    assert.equal(plan.segments.length, 2);
    const [first, second] = plan.segments;
    assert.equal(first.source.clipPath, clipA);
    assert.ok(Math.abs(first.source.endTime - 2) < 0.1, String(first.source.endTime));
    assert.equal(second.source.clipPath, clipB);
    assert.deepEqual(second.resolvedEffects.map((node) => node.step.type), ['sharpening']);
    assert.deepEqual(item.editedClips, { original: clipA, additional: [clipB] });

    // The queue renders the plan: alpha's first two seconds, then beta sharpened, with the sound.
    await page.getByRole('button', { name: 'Start Processing' }).click();
    assert.deepEqual(await waitForQueueIdle(page, 120000), ['completed'], messages.slice(-30).join('\n'));
    const output = join(videos, 'alpha_studio.mp4');
    assert.ok(existsSync(output), readdirSync(videos).join(', '));
    const facts = probe(output);
    assert.ok(Math.abs(facts.duration - 4) < 0.2, JSON.stringify(facts));
    assert.ok(facts.audioDuration !== null && Math.abs(facts.audioDuration - 4) < 0.3, JSON.stringify(facts));
    await context.close();
  });

  test('a studio item on the queue shows its timeline and output, and a failed one runs again with "Start Now"', async () => {
    const clip = join(videos, 'gamma.mp4');
    const away = join(videos, 'gamma-away.mp4');
    makeClip(away, 2);
    const segment = (id, start, end, at) => ({
      id,
      source: { clipPath: clip, originalIndex: 0, startTime: start, endTime: end },
      timeline: { start: at, end: at + end - start, trackId: 'v1', trackOrder: 0 },
      resolvedEffects: [],
    });
    const item = {
      id: 'studio-e2e-again',
      inputVideo: clip,
      outputPath: videos,
      isPipeline: false,
      status: 'pending',
      progress: 0,
      createdAt: '2026-01-01T00:00:00.000Z',
      studioPlan: { version: 1, projectId: 'p', generatedAt: '2026-01-01T00:00:00.000Z', hasAdjustmentLayers: false, segments: [segment('s1', 0, 1, 0), segment('s2', 1, 2, 1)] },
      editedClips: { original: clip, additional: [] },
    };
    const { page, context, messages } = await openWithQueue(browser, road.backend, [item], { viewport: { width: 1280, height: 720 } });
    await showQueue(page);
    const card = page.getByTestId('queue-page');
    await card.getByText('Studio Export', { exact: true }).waitFor();
    const details = card.getByTestId('studio-item-details');
    assert.equal(await details.getByText('1 clip · 2 segments · 0 effect steps').count(), 1);
    assert.equal(await details.getByTestId('studio-output').innerText(), join(videos, 'gamma_studio.mp4'));
    for (const absent of ['Unknown', 'Profile', 'Not set']) assert.equal(await card.getByText(absent, { exact: true }).count(), 0, absent);

    // The clip is missing: the render fails. Once it is back, "Start Now" runs the item again.
    await page.getByRole('button', { name: 'Start Processing' }).click();
    assert.deepEqual(await waitForQueueIdle(page, 60000), ['failed']);
    renameSync(away, clip);
    await showQueue(page);
    await card.getByRole('button', { name: 'Item actions' }).click();
    await page.getByRole('menuitem', { name: 'Start Now' }).click();
    // The stored item stays "failed" until the new run takes it: idle only counts after that.
    await page.waitForFunction(
      () => (JSON.parse(localStorage.getItem('tavro-queue-state-v1') ?? '{}').items ?? []).some((i) => i.status !== 'failed'),
      undefined,
      { timeout: 30000, polling: 50 },
    );
    assert.deepEqual(await waitForQueueIdle(page, 120000), ['completed'], messages.slice(-30).join('\n'));
    const facts = probe(join(videos, 'gamma_studio.mp4'));
    assert.ok(Math.abs(facts.duration - 2) < 0.2, JSON.stringify(facts));
    await context.close();
  });

  test('the 16:9 preview fits inside its area at every window size', async () => {
    const { page, context } = await openWithQueue(browser, road.backend, [], { viewport: { width: 1280, height: 720 } });
    await openEditor(page);
    for (const [width, height] of [[1280, 720], [1600, 900], [1920, 1080], [1280, 1000]]) {
      await page.setViewportSize({ width, height });
      await page.waitForFunction(([width, height]) => innerWidth === width && innerHeight === height, [width, height]);
      await settled(page, '[data-testid="preview-area"]');
      const area = await page.getByTestId('preview-area').boundingBox();
      const box = await page.getByTestId('preview-box').boundingBox();
      const facts = JSON.stringify({ width, height, area, box });
      assert.ok(area.height > 100, facts);
      assert.ok(box.y >= area.y - 0.5 && box.y + box.height <= area.y + area.height + 0.5, facts);
      assert.ok(box.x >= area.x - 0.5 && box.x + box.width <= area.x + area.width + 0.5, facts);
      assert.ok(Math.abs(box.width / box.height - 16 / 9) < 0.02, facts);
      // As large as fits: it touches the area's sides in one direction.
      assert.ok(Math.abs(box.height - area.height) < 1 || Math.abs(box.width - area.width) < 1, facts);
    }
    await context.close();
  });
});

describe('node editor', () => {
  test('in the dark theme links are drawn, the canvas is dark throughout, and a new node lands on free space', async () => {
    const { page, context } = await openWithQueue(browser, road.backend, [], { viewport: { width: 1280, height: 720 } });
    await page.getByRole('button', { name: 'Node Editor' }).click();
    await page.getByTestId('node-palette').waitFor({ timeout: 15000 });
    await page.getByTestId('node-input').locator('.react-flow__handle.source').dragTo(page.getByTestId('node-output').locator('.react-flow__handle.target'));
    assert.equal(await page.getByTestId('node-counter').innerText(), '2 nodes · 1 links');

    // Colours as the page computes them: [r, g, b, alpha], and a relative luminance of 0 to 1.
    const colours = await page.evaluate(() => {
      const probe = document.createElement('canvas').getContext('2d');
      const rgba = (text) => {
        probe.clearRect(0, 0, 1, 1);
        probe.fillStyle = '#00000000';
        probe.fillStyle = text;
        probe.fillRect(0, 0, 1, 1);
        return [...probe.getImageData(0, 0, 1, 1).data].map((v, i) => (i === 3 ? v / 255 : v));
      };
      const style = (selector, property) => getComputedStyle(document.querySelector(selector))[property];
      const cards = [...document.querySelectorAll('.react-flow__node')].map((wrapper) => {
        const card = wrapper.querySelector('[data-testid^="node-"]');
        return { wrapper: rgba(getComputedStyle(wrapper).backgroundColor), card: rgba(getComputedStyle(card).backgroundColor) };
      });
      return {
        stroke: style('.react-flow__edge-path', 'stroke'),
        strokeRgba: rgba(style('.react-flow__edge-path', 'stroke')),
        strokeWidth: parseFloat(style('.react-flow__edge-path', 'strokeWidth')),
        cards,
        minimap: rgba(style('.react-flow__minimap', 'backgroundColor')),
        control: rgba(style('.react-flow__controls-button', 'backgroundColor')),
      };
    });
    const light = ([r, g, b]) => (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255;
    const facts = JSON.stringify(colours);
    assert.ok(colours.stroke !== 'none' && colours.strokeRgba[3] > 0.5 && colours.strokeWidth >= 1, facts);
    assert.ok(light(colours.strokeRgba) > 0.2, facts);
    for (const { wrapper, card } of colours.cards) {
      assert.ok(wrapper[3] === 0 || light(wrapper) < 0.25, facts);
      assert.ok(card[3] > 0.5 && light(card) < 0.25, facts);
    }
    assert.ok(light(colours.minimap) < 0.25 && light(colours.control) < 0.25, facts);

    // Each node added from the palette keeps clear of the others.
    for (const name of ['Upscaling', 'CAS Sharpening', 'Upscaling']) {
      await page.getByTestId('node-palette').getByRole('button', { name }).click();
    }
    await page.getByText('5 nodes · 1 links').waitFor();
    await canvasSettled(page);
    const boxes = await page.locator('.react-flow__node').evaluateAll((nodes) => nodes.map((node) => node.getBoundingClientRect().toJSON()));
    for (let i = 0; i < boxes.length; i += 1)
      for (let j = i + 1; j < boxes.length; j += 1) {
        const [a, b] = [boxes[i], boxes[j]];
        const apart = a.right <= b.left || b.right <= a.left || a.bottom <= b.top || b.bottom <= a.top;
        assert.ok(apart, JSON.stringify({ a, b }));
      }
    await context.close();
  });
  test('input → upscaling → sharpening → output is queued as one pipeline item and runs', async () => {
    const out = join(videos, 'node-out');
    mkdirSync(out, { recursive: true });
    const inference = join(road.work, 'src', 'inference');
    // The stand-in's answers: the upscaling script doubles the size, the sharpening script keeps it.
    // The upscaling node left at what it shows runs ShuffleCUGAN with its first model.
    const answer = JSON.stringify({ width: 128, height: 72, fps: '25/1', frames_per_input_second: 25 });
    for (const script of ['shufflecugan.py', 'sharpening.py']) writeFileSync(join(inference, script), answer);
    const models = join(road.backend.home, 'data', 'tavro', 'external', 'models', 'shufflecugan');
    mkdirSync(models, { recursive: true });
    writeFileSync(join(models, 'dravik_shufflecugan.onnx'), 'weights');

    const { page, context, messages } = await openWithQueue(browser, road.backend, [], { viewport: { width: 1600, height: 900 } });
    await page.getByRole('button', { name: 'Node Editor' }).click();
    await page.getByTestId('node-palette').waitFor({ timeout: 15000 });
    await page.getByTestId('node-palette').getByRole('button', { name: 'Upscaling' }).click();
    await page.getByTestId('node-palette').getByRole('button', { name: 'CAS Sharpening' }).click();
    assert.equal(await page.getByTestId('node-counter').innerText(), '4 nodes · 0 links');

    // Lay the nodes out in a row and join their ports.
    const place = async (testId, x) => {
      const header = page.getByTestId(testId).locator('p').first();
      const box = await header.boundingBox();
      await page.mouse.move(box.x + 10, box.y + 5);
      await page.mouse.down();
      await page.mouse.move(x, 250, { steps: 5 });
      await page.mouse.up();
    };
    await page.getByRole('button', { name: 'Hide Palette' }).click();
    await place('node-input', 80);
    await place('node-upscaling', 380);
    await place('node-sharpening', 680);
    await place('node-output', 980);
    const connect = async (from, to) => {
      await page.getByTestId(from).locator('.react-flow__handle.source').dragTo(page.getByTestId(to).locator('.react-flow__handle.target'));
    };
    await connect('node-input', 'node-upscaling');
    await connect('node-upscaling', 'node-sharpening');
    await connect('node-sharpening', 'node-output');
    assert.equal(await page.getByTestId('node-counter').innerText(), '4 nodes · 3 links');

    // Without an input file the queue is refused with the message of the input node.
    await page.getByRole('button', { name: 'Add to Queue' }).click();
    const shownDialogs = async () => JSON.stringify((await (await fetch(`${road.backend.origin}/__test/state?token=${road.backend.token}`)).json()).dialogs);
    await until('the missing-input dialog', async () => (await shownDialogs()).includes('Please select an input video in the Input node.'), 5000, { every: 100 }).catch(() => {});
    assert.match(await shownDialogs(), /Please select an input video in the Input node\./);
    await scriptDialogs(road.backend, [clipA]);
    await page.getByTestId('node-input').getByRole('button', { name: 'Browse' }).click();
    await page.getByTestId('input-file').getByText('alpha.mp4').waitFor();
    await scriptDialogs(road.backend, [out]);
    await page.getByTestId('node-output').getByRole('button', { name: 'Output Directory' }).click();
    await page.getByTestId('output-folder').waitFor();
    await page.getByRole('button', { name: 'Add to Queue' }).click();
    await page.getByTestId('queue-page').waitFor({ timeout: 15000 });

    const [item] = await storedItems(page);
    assert.equal(item.isPipeline, true);
    assert.deepEqual(item.pipelineSteps.map((step) => [step.order, step.type]), [[0, 'upscaling'], [1, 'sharpening']]);
    assert.equal(item.pipelineSteps[1].sharpness, 0.5);
    assert.deepEqual([item.pipelineSteps[0].engine, item.pipelineSteps[0].model], ['shufflecugan', 'dravik_shufflecugan.onnx']);
    await page.getByRole('button', { name: 'Start Processing' }).click();
    const statuses = await waitForQueueIdle(page, 90000);
    assert.deepEqual(statuses, ['completed'], messages.slice(-30).join('\n'));
    const outputs = readdirSync(out);
    assert.equal(outputs.length, 1, outputs.join(', '));
    assert.ok(existsSync(join(out, outputs[0])));
    assert.ok(probe(join(out, outputs[0])).frames > 0);
    await context.close();
  });
});
