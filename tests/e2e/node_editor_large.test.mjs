// The node editor with a stored 200-node chain: the canvas draws only the nodes in view, from the
// first frame on, and the far end of the graph can still be reached by moving the view, its edge
// drawn to the node it joins. Its links do not flow.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { launchBrowser, openApp, startBackend } from './harness.mjs';

const COUNT = 200;
let backend;
let browser;
let dir;

before(async () => {
  dir = mkdtempSync(join(tmpdir(), 'tavro-e2e-nodes-'));
  backend = await startBackend({}, { cwd: dir });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await backend?.stop();
  rmSync(dir, { recursive: true, force: true });
});

function chain() {
  const types = ['upscaling', 'sharpening', 'color_fix', 'interpolation'];
  const nodes = Array.from({ length: COUNT }, (_, i) => {
    const type = i === 0 ? 'input' : i === COUNT - 1 ? 'output' : types[i % types.length];
    return { id: `${type}-${i + 10}`, type, position: { x: (i % 10) * 300, y: Math.floor(i / 10) * 420 }, data: { config: {} } };
  });
  const edges = nodes.slice(1).map((node, i) => ({ id: `e-${i}`, source: nodes[i].id, target: node.id }));
  return { nodes, edges, showPalette: false, viewport: { x: 60, y: 60, zoom: 1 } };
}

describe('node editor with a large graph', () => {
  test('draws the nodes in view from the first frame and reaches the last node by moving the view', async () => {
    const state = chain();
    const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
    await context.addInitScript({ content: `localStorage.setItem('tavro-node-editor-state-v1', ${JSON.stringify(JSON.stringify(state))});` });
    const { page } = await openApp(browser, backend, '/App.html', { context });
    await page.locator('[data-testid="main-frame"]').waitFor({ timeout: 30000 });
    // The most nodes the page holds at any moment while the graph appears.
    await page.evaluate(() => {
      window.__mostNodes = 0;
      new MutationObserver(() => {
        window.__mostNodes = Math.max(window.__mostNodes, document.querySelectorAll('.react-flow__node').length);
      }).observe(document.body, { childList: true, subtree: true });
    });
    await page.getByRole('button', { name: 'Node Editor' }).click();
    await page.locator('[data-id="input-10"]').waitFor({ state: 'visible', timeout: 15000 });
    await page.waitForTimeout(1000);
    const most = await page.evaluate(() => window.__mostNodes);
    assert.ok(most > 0 && most < 40, `nodes drawn at once: ${most}`);
    assert.equal(await page.locator('[data-id="input-10"]').isVisible(), true);
    assert.equal(await page.locator(`[data-id="output-${COUNT + 9}"]`).count(), 0);
    // The links in view are drawn but hold still: flowing links in a graph this large would
    // repaint the canvas on every frame.
    assert.ok((await page.locator('.react-flow__edge').count()) > 0);
    assert.equal(await page.locator('.react-flow__edge.animated').count(), 0);

    // Dragging the view to the graph's far corner shows the output node, joined by its edge.
    const last = page.locator(`[data-id="output-${COUNT + 9}"]`);
    const drag = async (from, to) => {
      await page.mouse.move(from[0], from[1]);
      await page.mouse.down();
      await page.mouse.move(to[0], to[1], { steps: 5 });
      await page.mouse.up();
    };
    await drag([1300, 500], [200, 500]);
    await drag([1300, 500], [200, 500]);
    for (let i = 0; i < 40 && !(await last.isVisible()); i++) await drag([900, 800], [900, 150]);
    await last.waitFor({ state: 'visible', timeout: 15000 });
    assert.equal(await page.locator('[data-id="input-10"]').count(), 0);
    assert.equal(await page.locator(`.react-flow__edge[data-id="e-${COUNT - 2}"]`).count(), 1);
    await context.close();
  });
});
