// Small things the user meets on the pages, against the real back end: a waiting queue card's badge,
// where Import Link's pop-over opens, the node editor's Reset question, and the studio ruler's labels
// once a clip lies on the timeline.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { launchBrowser, openApp, scriptDialogs, startBackend } from './harness.mjs';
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
    const clip = join(work, 'waiting.mp4');
    makeClip(clip, 1);
    const { page, context } = await openWithQueue(browser, backend, [interpolationItem('job-e2e-waiting', clip, work)], { viewport: VIEWPORT });
    await showQueue(page);
    const badge = page.getByTestId('queue-card-job-e2e-waiting').locator('.mantine-Badge-root', { hasText: 'Pending' });
    await badge.waitFor({ timeout: 15000 });
    assert.equal(await badge.locator('svg.tabler-icon-clock').count(), 1);
    assert.equal(await page.locator('svg.tabler-icon-question-mark').count(), 0);
    await context.close();
  });

  test('Import Link\'s pop-over opens beside the sidebar, not over it', async () => {
    const context = await browser.newContext({ viewport: VIEWPORT });
    const { page } = await openApp(browser, backend, '/App.html', { context });
    await page.getByTestId('main-frame').waitFor({ timeout: 15000 });
    await page.keyboard.press('Control+1');
    await page.getByTestId('page-addtask').waitFor({ timeout: 15000 });
    await page.getByRole('button', { name: 'Import Link' }).hover();
    const field = page.getByLabel('URL');
    await field.waitFor({ state: 'visible', timeout: 5000 });
    const sidebar = await page.getByRole('navigation', { name: 'Main' }).boundingBox();
    const popover = await page.locator('.mantine-HoverCard-dropdown').boundingBox();
    assert.ok(popover.x >= sidebar.x + sidebar.width, `pop-over from x=${popover.x}, sidebar to x=${sidebar.x + sidebar.width}`);
    assert.ok(popover.x + popover.width <= VIEWPORT.width, `pop-over to x=${popover.x + popover.width}`);
    await context.close();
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
});
