// Small things the user meets on the pages, against the real back end: a waiting queue card's badge,
// where Import Link's pop-over opens, the node editor's Reset question, and the studio ruler's labels
// and toolbar once a clip lies on the timeline.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { launchBrowser, openApp, scriptDialogs, startBackend, userFolder } from './harness.mjs';
import { interpolationItem, makeClip, openWithQueue, showQueue } from './road.mjs';

const VIEWPORT = { width: 1280, height: 720 };
const STATE_KEY = 'tavro-node-editor-state-v1';

let backend;
let browser;
let work;

before(async () => {
  work = mkdtempSync(join(tmpdir(), 'tavro-e2e-details-'));
  backend = await startBackend({}, { cwd: work });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await backend?.stop();
  if (work) rmSync(work, { recursive: true, force: true });
});

describe('page details', () => {
  test('a waiting queue card\'s badge shows a clock, not a question mark', async () => {
    const videos = userFolder(backend);
    const clip = join(videos, 'waiting.mp4');
    makeClip(clip, 1);
    const { page, context } = await openWithQueue(browser, backend, [interpolationItem('job-e2e-waiting', clip, videos)], { viewport: VIEWPORT });
    await showQueue(page);
    const badge = page.getByTestId('queue-card-job-e2e-waiting').locator('.mantine-Badge-root', { hasText: 'Pending' });
    await badge.waitFor({ timeout: 15000 });
    assert.equal(await badge.locator('svg.tabler-icon-clock').count(), 1);
    assert.equal(await page.locator('svg.tabler-icon-question-mark').count(), 0);
    await context.close();
  });

  test('Import Link\'s pop-over opens beside the sidebar, not over it', async () => {
    const clip = join(userFolder(backend), 'a-clip-with-a-longer-name.mp4');
    makeClip(clip, 1);
    for (const viewport of [VIEWPORT, { width: 1600, height: 900 }]) {
      const context = await browser.newContext({ viewport });
      const { page } = await openApp(browser, backend, '/App.html', { context });
      await page.getByTestId('main-frame').waitFor({ timeout: 15000 });
      await page.keyboard.press('Control+1');
      await page.getByTestId('page-addtask').waitFor({ timeout: 15000 });
      // With an input chosen its path stands beside the button, which moves to the left.
      await scriptDialogs(backend, [clip]);
      await page.getByTestId('input-picker').click();
      await page.getByTestId('input-path').and(page.locator(`[title="${clip}"]`)).waitFor({ state: 'attached', timeout: 15000 });
      await page.getByRole('button', { name: 'Import Link' }).hover();
      await page.getByLabel('URL').waitFor({ state: 'visible', timeout: 5000 });
      const sidebar = await page.getByRole('navigation', { name: 'Main' }).boundingBox();
      const popover = await page.locator('.mantine-HoverCard-dropdown').boundingBox();
      const where = `${viewport.width}x${viewport.height}: pop-over from x=${popover.x}, sidebar to x=${sidebar.x + sidebar.width}`;
      assert.ok(popover.x >= sidebar.x + sidebar.width, where);
      assert.ok(popover.x + popover.width <= viewport.width, where);
      await context.close();
    }
  });

  test('the node editor asks before Reset clears the canvas', async () => {
    const context = await browser.newContext({ viewport: VIEWPORT });
    const nodes = [
      { id: 'input-10', type: 'input', position: { x: 0, y: 0 }, data: { config: {} } },
      { id: 'upscaling-11', type: 'upscaling', position: { x: 300, y: 0 }, data: { config: {} } },
      { id: 'output-12', type: 'output', position: { x: 600, y: 0 }, data: { config: {} } },
    ];
    const state = { nodes, edges: [], showPalette: false, viewport: { x: 0, y: 0, zoom: 0.8 } };
    await context.addInitScript({ content: `if (!sessionStorage.getItem('reset-state')) { sessionStorage.setItem('reset-state', '1'); localStorage.setItem('${STATE_KEY}', ${JSON.stringify(JSON.stringify(state))}); }` });
    const { page } = await openApp(browser, backend, '/App.html', { context });
    await page.getByTestId('main-frame').waitFor({ timeout: 15000 });
    await page.getByRole('button', { name: 'Node Editor' }).click();
    const shown = page.locator('.react-flow__node');
    await shown.nth(2).waitFor({ state: 'visible', timeout: 15000 });
    const ids = () => page.locator('.react-flow__node').evaluateAll((list) => list.map((n) => n.getAttribute('data-id')).sort());
    // This transport's native confirmation answers yes unasked: the question must be the page's own.

    await page.getByRole('button', { name: 'Reset', exact: true }).click();
    const question = page.getByRole('dialog', { name: 'Reset canvas' });
    await question.getByText('Reset node editor canvas and remove saved state?').waitFor({ timeout: 5000 });
    await question.getByRole('button', { name: 'Cancel' }).click();
    await question.waitFor({ state: 'detached' });
    assert.deepEqual(await ids(), ['input-10', 'output-12', 'upscaling-11']);

    await page.getByRole('button', { name: 'Reset', exact: true }).click();
    await question.getByRole('button', { name: 'Reset', exact: true }).click();
    await page.waitForFunction(() => !document.querySelector('.react-flow__node[data-id="upscaling-11"]'), undefined, { timeout: 5000 });
    await context.close();
  });

  // The studio page with a 3 s clip dropped at the start of V1 (below the 28-pixel ruler and the
  // 80-pixel first lane); the zoom is then fitted to the clip.
  async function studioWithClip(name) {
    const clip = join(userFolder(backend), name);
    makeClip(clip, 3);
    const context = await browser.newContext({ viewport: VIEWPORT });
    const { page } = await openApp(browser, backend, '/App.html', { context });
    await page.getByTestId('main-frame').waitFor({ timeout: 15000 });
    await page.getByRole('button', { name: 'Video Editor Studio' }).click();
    await page.getByTestId('editor-toolbar').waitFor({ timeout: 15000 });
    await scriptDialogs(backend, [clip]);
    await page.getByRole('button', { name: 'Import media' }).first().click();
    const row = page.getByTestId('media-bin-row').first();
    await row.waitFor({ timeout: 15000 });
    const canvas = page.getByTestId('timeline-canvas');
    await row.dragTo(canvas, { targetPosition: { x: 2, y: 28 + 80 + 40 } });
    await page.getByText('00:00:03:00').waitFor({ timeout: 15000 });
    return { page, context };
  }

  // The labels are the light marks in the ruler above its ticks: groups of columns holding them,
  // from `from` CSS pixels on; answers each group's first and last column, in CSS pixels.
  const rulerLabelSpans = (page, from) => page.evaluate((fromX) => {
    const element = document.querySelector('[data-testid="timeline-canvas"]');
    const ratio = element.width / element.getBoundingClientRect().width;
    const top = Math.round(4 * ratio);
    const rows = Math.round(17 * ratio) - top;
    const { data } = element.getContext('2d').getImageData(0, top, element.width, rows);
    const marked = (x) => {
      for (let y = 0; y < rows; y++) {
        const i = (y * element.width + x) * 4;
        const [r, g, b] = [data[i], data[i + 1], data[i + 2]];
        if (r + g + b > 420 && Math.abs(r - g) < 40 && Math.abs(g - b) < 40) return true;
      }
      return false;
    };
    const spans = [];
    let gap = Infinity;
    for (let x = Math.round(fromX * ratio); x < element.width; x++) {
      if (marked(x)) {
        if (gap > 12 * ratio) spans.push([Math.round(x / ratio), Math.round(x / ratio)]);
        else spans.at(-1)[1] = Math.round(x / ratio);
        gap = 0;
      } else {
        gap++;
      }
    }
    return spans;
  }, from);
  const rulerLabels = async (page, from) => (await rulerLabelSpans(page, from)).map(([first]) => first);

  test('the studio ruler keeps its time labels once a clip is placed', async () => {
    const { page, context } = await studioWithClip('alpha.mp4');
    // Away from the playhead at the left edge.
    const labels = () => rulerLabels(page, 24);
    let found = [];
    for (let i = 0; i < 50 && found.length < 2; i++) {
      found = await labels();
      if (found.length < 2) await page.waitForTimeout(100);
    }
    assert.ok(found.length >= 2, `labels right of the start at x = ${JSON.stringify(found)}`);
    await context.close();
  });

  test('at 100% the studio ruler is labelled along its length, the first label clear of the playhead', async () => {
    const context = await browser.newContext({ viewport: VIEWPORT });
    const { page } = await openApp(browser, backend, '/App.html', { context });
    await page.getByTestId('main-frame').waitFor({ timeout: 15000 });
    await page.getByRole('button', { name: 'Video Editor Studio' }).click();
    await page.getByTestId('editor-toolbar').waitFor({ timeout: 15000 });
    assert.equal(await page.getByTestId('editor-zoom').textContent(), '100%');
    const width = (await page.getByTestId('timeline-canvas').boundingBox()).width;
    // Labels at least every 150 pixels; the first ("0:00:00", where the playhead's head stands) as
    // wide as the next ("0:01:00"), so no part of it is under the head.
    let found = [];
    for (let i = 0; i < 50 && found.length < Math.floor(width / 150); i++) {
      found = await rulerLabelSpans(page, 0);
      if (found.length < Math.floor(width / 150)) await page.waitForTimeout(100);
    }
    const where = `labels at x = ${JSON.stringify(found)} on a ${width} px ruler`;
    assert.ok(found.length >= Math.floor(width / 150), where);
    const [first, second] = found.map(([a, b]) => b - a);
    assert.ok(Math.abs(first - second) <= 1, where);
    await context.close();
  });

  test('the studio toolbar shows every control whole, inside the window and uncovered once a clip is placed', async () => {
    const { page, context } = await studioWithClip('a clip with a rather long name for the studio toolbar.mp4');
    await page.getByTestId('editor-export-target').waitFor();
    // Each control's box; whether the control is what lies at its centre and near its corners (nothing
    // covers it); and whether its text is whole: every piece of it laid out inside the control's box,
    // on one line. The output path is shortened on purpose (the whole path is its title); its label is not.
    const controls = () => page.evaluate(() => {
      const bar = document.querySelector('[data-testid="editor-toolbar"]');
      const selector = 'button, .mantine-SegmentedControl-root, [data-testid="editor-time"], [data-testid="editor-zoom"], [data-testid="editor-export-label"], [data-testid="editor-export-path"]';
      return [...bar.querySelectorAll(selector)].map((element) => {
        const r = element.getBoundingClientRect();
        const inset = 3;
        const points = [[r.left + r.width / 2, r.top + r.height / 2], [r.left + inset, r.top + inset], [r.right - inset, r.top + inset],
          [r.left + inset, r.bottom - inset], [r.right - inset, r.bottom - inset]];
        const uncovered = points.every(([x, y]) => {
          const at = document.elementFromPoint(x, y);
          return at !== null && (element === at || element.contains(at));
        });
        // Each piece of text must lie inside the control and inside every box between them that
        // clips what overflows it.
        let whole = true;
        const tops = new Set();
        const walker = document.createTreeWalker(element, NodeFilter.SHOW_TEXT);
        for (let node = walker.nextNode(); node; node = walker.nextNode()) {
          if (node.textContent.trim() === '') continue;
          const range = document.createRange();
          range.selectNodeContents(node);
          const clips = [element];
          for (let box = node.parentElement; box && box !== element; box = box.parentElement) {
            if (getComputedStyle(box).overflowX !== 'visible') clips.push(box);
          }
          for (const piece of [...range.getClientRects()].filter((b) => b.width > 0)) {
            tops.add(Math.round(piece.top));
            for (const clip of clips.map((c) => c.getBoundingClientRect())) {
              if (piece.left < clip.left - 0.5 || piece.right > clip.right + 0.5) whole = false;
            }
          }
        }
        if (tops.size > 1) whole = false;
        if (element.dataset.testid === 'editor-export-path') whole = true;
        const name = element.getAttribute('aria-label') || element.textContent.trim();
        return { name, left: r.left, top: r.top, right: r.right, bottom: r.bottom, uncovered, whole };
      });
    });
    for (const viewport of [VIEWPORT, { width: 1600, height: 900 }, { width: 1920, height: 1080 }]) {
      await page.setViewportSize(viewport);
      await page.waitForFunction(([w, h]) => innerWidth === w && innerHeight === h, [viewport.width, viewport.height]);
      const found = await controls();
      const where = `${viewport.width}x${viewport.height}: ${JSON.stringify(found)}`;
      const named = ['Cancel', 'Export to Queue', 'Undo (Ctrl+Z)', 'Play/Pause (Space)', 'Zoom in (+)', 'TrimStudio', 'Output:'].map((name) => {
        const c = found.find((entry) => entry.name === name);
        assert.ok(c, `${name} is missing; ${where}`);
        return c;
      });
      for (const c of [...named, ...found]) {
        assert.ok(c.left >= 0 && c.top >= 0 && c.right <= viewport.width && c.bottom <= viewport.height, `${c.name} leaves the window; ${where}`);
        assert.ok(c.uncovered, `${c.name} is covered; ${where}`);
        assert.ok(c.whole, `${c.name} is cut or wrapped; ${where}`);
      }
    }
    await context.close();
  });
});
