// The node editor with a stored 200-node chain: the canvas draws only the nodes in view and next to
// it, from the first frame on, and the far end of the graph can still be reached by moving the view,
// its edge drawn to the node it joins. Its links do not flow. Zoomed out, each node is a light card with its
// title and ports where the full card had them, and in the middle of the gesture every card is drawn
// where the view puts it; zoomed in again, the settings come back. A title
// too long for its light card ends in an ellipsis; one that fits is drawn whole, without a clip.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { openApp } from './harness.mjs';
import { backendSession } from './session.mjs';
import { canvasSettled, wheelStep } from './settled.mjs';

const COUNT = 200;

const session = backendSession({ work: 'nodes' });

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
    const context = await session.browser.newContext({ viewport: { width: 1440, height: 900 } });
    await context.addInitScript({ content: `localStorage.setItem('tavro-node-editor-state-v1', ${JSON.stringify(JSON.stringify(state))});` });
    const { page } = await openApp(session.browser, session.backend, '/App.html', { context });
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
    await canvasSettled(page);
    const most = await page.evaluate(() => window.__mostNodes);
    assert.ok(most > 0 && most < 40, `nodes drawn at once: ${most}`);
    assert.equal(await page.locator('[data-id="input-10"]').isVisible(), true);
    assert.equal(await page.locator(`[data-id="output-${COUNT + 9}"]`).count(), 0);
    // The links in view are drawn but hold still: flowing links in a graph this large would
    // repaint the canvas on every frame.
    assert.ok((await page.locator('.react-flow__edge').count()) > 0);
    assert.equal(await page.locator('.react-flow__edge.animated').count(), 0);

    // Dragging the view to the graph's far corner shows the output node, joined by its edge. The
    // canvas may hold it before it comes into view: it counts as shown once its box meets the window.
    const last = page.locator(`[data-id="output-${COUNT + 9}"]`);
    const lastInView = async () => {
      const box = (await last.count()) > 0 ? await last.boundingBox() : null;
      return Boolean(box && box.x < 1440 && box.x + box.width > 0 && box.y < 900 && box.y + box.height > 0);
    };
    const drag = async (from, to) => {
      await page.mouse.move(from[0], from[1]);
      await page.mouse.down();
      await page.mouse.move(to[0], to[1], { steps: 5 });
      await page.mouse.up();
    };
    await drag([1300, 500], [200, 500]);
    await drag([1300, 500], [200, 500]);
    for (let i = 0; i < 40 && !(await lastInView()); i++) await drag([900, 800], [900, 150]);
    assert.ok(await lastInView(), 'the output node is in view');
    // It came into view while the view moved; once the view rests it shows its settings.
    await last.locator('[data-testid="node-output"]:not([data-detail="light"]) select').first().waitFor({ timeout: 5000 });
    assert.equal(await page.locator('[data-id="input-10"]').count(), 0);
    assert.equal(await page.locator(`.react-flow__edge[data-id="e-${COUNT - 2}"]`).count(), 1);
    await context.close();
  });

  test('zoomed out, nodes are light cards with their titles and links in place; zooming in brings back their settings', async () => {
    const context = await session.browser.newContext({ viewport: { width: 1440, height: 900 } });
    await context.addInitScript({ content: `localStorage.setItem('tavro-node-editor-state-v1', ${JSON.stringify(JSON.stringify(chain()))});` });
    const { page } = await openApp(session.browser, session.backend, '/App.html', { context });
    await page.locator('[data-testid="main-frame"]').waitFor({ timeout: 30000 });
    await page.getByRole('button', { name: 'Node Editor' }).click();
    await page.locator('[data-id="interpolation-13"]').waitFor({ state: 'visible', timeout: 15000 });
    await canvasSettled(page);
    const ids = ['input-10', 'sharpening-11', 'color_fix-12', 'interpolation-13'];
    // What the user sees of each node (title, size on screen, settings) and where the links run.
    const look = () =>
      page.evaluate((ids) => {
        const zoom = Number(document.querySelector('.react-flow__viewport').style.transform.match(/scale\(([^)]+)\)/)[1]);
        const nodes = ids.map((id) => {
          const card = document.querySelector(`.react-flow__node[data-id="${id}"] [data-testid^="node-"]`);
          const box = card.getBoundingClientRect();
          return {
            id,
            title: card.firstElementChild.classList.contains('react-flow__handle') ? card.children[1].textContent : card.firstElementChild.textContent,
            light: card.dataset.detail === 'light',
            size: [Math.round(box.width / zoom), Math.round(box.height / zoom)],
            controls: card.querySelectorAll('input, select, button').length,
          };
        });
        const links = ['e-0', 'e-1', 'e-2'].map((id) => document.querySelector(`.react-flow__edge[data-id="${id}"] path`)?.getAttribute('d') ?? null);
        return { zoom, nodes, links };
      }, ids);
    // The links' paths (in graph units) within a pixel: a card's size is measured in whole pixels.
    const sameLinks = (links, expected) => {
      const numbers = (d) => d.match(/-?[\d.]+/g).map(Number);
      links.forEach((d, i) => {
        assert.ok(d, `link ${i} drawn`);
        const want = numbers(expected[i]);
        assert.ok(numbers(d).every((n, j) => Math.abs(n - want[j]) <= 1), `link ${i} keeps its ends: ${d} vs ${expected[i]}`);
      });
    };
    const wheel = async (deltaY, steps) => {
      await page.mouse.move(120, 200);
      for (let i = 0; i < steps; i++) await wheelStep(page, deltaY);
      await canvasSettled(page);
    };

    const full = await look();
    assert.equal(full.zoom, 1);
    for (const node of full.nodes) {
      assert.equal(node.light, false, node.id);
      assert.ok(node.controls > 0, `${node.id} shows its settings`);
    }
    assert.ok(full.links.every((d) => d), `links drawn: ${full.links}`);

    // In the middle of a gesture the graph is drawn where the view puts it: each card's box on
    // screen is its place on the graph mapped by the view's transform, at every step.
    const steps = await page.evaluate(async (ids) => {
      const pane = document.querySelector('.react-flow__pane');
      const paneBox = pane.getBoundingClientRect();
      const out = [];
      for (let i = 0; i < 3; i++) {
        pane.dispatchEvent(new WheelEvent('wheel', { deltaY: 60, clientX: paneBox.left + 300, clientY: paneBox.top + 300, bubbles: true, cancelable: true }));
        await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
        const view = new DOMMatrixReadOnly(document.querySelector('.react-flow__viewport').style.transform);
        const misplaced = ids.filter((id) => {
          const wrapper = document.querySelector(`.react-flow__node[data-id="${id}"]`);
          const place = new DOMMatrixReadOnly(wrapper.style.transform);
          const box = wrapper.getBoundingClientRect();
          const want = view.transformPoint(new DOMPoint(place.e, place.f));
          return Math.abs(box.x - paneBox.left - want.x) > 1 || Math.abs(box.y - paneBox.top - want.y) > 1;
        });
        const layer = getComputedStyle(document.querySelector('.react-flow__viewport')).willChange;
        out.push({ moving: document.querySelector('.react-flow').classList.contains('tavro-canvas-moving'), layer, zoom: view.a, misplaced });
      }
      return out;
    }, ids);
    assert.ok(steps[2].zoom < steps[0].zoom, `the view zoomed out: ${JSON.stringify(steps)}`);
    for (const step of steps) assert.deepEqual(step.misplaced, [], `cards off their place at zoom ${step.zoom}`);
    assert.ok(steps.some((step) => step.moving), `checked while the view moved: ${JSON.stringify(steps)}`);
    // While the view moves the graph's layer is moved and scaled as drawn; at rest it is drawn for the view.
    for (const step of steps) if (step.moving) assert.equal(step.layer, 'transform', `graph layer held while moving: ${JSON.stringify(step)}`);
    await canvasSettled(page);
    assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector('.react-flow__viewport')).willChange), 'auto');

    await wheel(100, 4);
    const light = await look();
    assert.ok(light.zoom < 0.75, `zoomed out to ${light.zoom}`);
    for (const [i, node] of light.nodes.entries()) {
      assert.equal(node.light, true, node.id);
      assert.equal(node.controls, 0, `${node.id} draws no settings`);
      assert.equal(node.title, full.nodes[i].title, `${node.id} keeps its title`);
      assert.deepEqual(node.size, full.nodes[i].size, `${node.id} keeps its size`);
    }
    sameLinks(light.links, full.links);

    await wheel(-100, 4);
    const back = await look();
    assert.ok(back.zoom >= 0.75, `zoomed in to ${back.zoom}`);
    for (const [i, node] of back.nodes.entries()) {
      assert.equal(node.light, false, node.id);
      assert.equal(node.controls, full.nodes[i].controls, `${node.id} shows its settings again`);
    }
    sameLinks(back.links, full.links);
    await context.close();
  });

  test('a light card cuts a title too long for it with an ellipsis inside the card, and leaves a title that fits whole', async () => {
    const long = 'Temporal Denoise, Deband and Film Grain Restoration';
    const state = {
      nodes: [
        { id: 'custom-10', type: 'custom', position: { x: 0, y: 0 }, data: { config: { pluginId: 'example.long-name', pluginName: long } } },
        { id: 'upscaling-11', type: 'upscaling', position: { x: 300, y: 0 }, data: { config: {} } },
      ],
      edges: [{ id: 'e-0', source: 'custom-10', target: 'upscaling-11' }],
      showPalette: false,
      viewport: { x: 60, y: 60, zoom: 0.5 },
    };
    const context = await session.browser.newContext({ viewport: { width: 1440, height: 900 } });
    await context.addInitScript({ content: `localStorage.setItem('tavro-node-editor-state-v1', ${JSON.stringify(JSON.stringify(state))});` });
    const { page } = await openApp(session.browser, session.backend, '/App.html', { context });
    await page.locator('[data-testid="main-frame"]').waitFor({ timeout: 30000 });
    await page.getByRole('button', { name: 'Node Editor' }).click();
    await page.locator('[data-id="upscaling-11"] [data-detail="light"]').waitFor({ state: 'visible', timeout: 15000 });
    await canvasSettled(page);
    const titles = await page.evaluate(() =>
      ['custom-10', 'upscaling-11'].map((id) => {
        const card = document.querySelector(`.react-flow__node[data-id="${id}"] [data-detail="light"]`);
        const title = card.querySelector('.tavro-light-node-title');
        const style = getComputedStyle(title);
        return {
          text: title.textContent,
          overflow: style.overflowX,
          ellipsis: style.textOverflow === 'ellipsis',
          cut: title.scrollWidth > title.clientWidth,
          inside: title.getBoundingClientRect().right <= card.getBoundingClientRect().right + 0.5,
        };
      }),
    );
    const [cut, whole] = titles;
    assert.equal(cut.text, long);
    assert.deepEqual({ cut: cut.cut, overflow: cut.overflow, ellipsis: cut.ellipsis, inside: cut.inside }, { cut: true, overflow: 'hidden', ellipsis: true, inside: true });
    assert.equal(whole.text, 'Video Upscaling');
    assert.deepEqual({ cut: whole.cut, overflow: whole.overflow, inside: whole.inside }, { cut: false, overflow: 'visible', inside: true });
    await context.close();
  });
});
