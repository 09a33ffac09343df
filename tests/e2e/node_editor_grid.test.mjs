// The node editor's dot grid: once a pan or zoom rests, the canvas looks exactly as the page opened
// afresh at the view it rested at (grid, nodes and links), whatever the grid did meanwhile; and
// zoomed out to the least zoom the dots stay visible, wherever they fall between pixels. The links
// of a small graph flow, hold still while the view moves, and flow again once it rests.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { PNG } from 'pngjs';
import { openApp } from './harness.mjs';
import { backendSession } from './session.mjs';
import { canvasSettled, wheelStep } from './settled.mjs';

const STATE_KEY = 'tavro-node-editor-state-v1';
/** The most two pictures of the same view may differ by, in levels of a colour channel. */
const MAX_SHADE = 6;

const session = backendSession({ work: 'grid' });

// A chain of `count` nodes in rows of five; past 30 links they hold still, so that two pictures of
// the same view are alike.
function chain(count, viewport) {
  const types = ['upscaling', 'sharpening', 'color_fix', 'interpolation'];
  const nodes = Array.from({ length: count }, (_, i) => {
    const type = i === 0 ? 'input' : i === count - 1 ? 'output' : types[i % types.length];
    return { id: `${type}-${i + 10}`, type, position: { x: (i % 5) * 300, y: Math.floor(i / 5) * 420 }, data: { config: {} } };
  });
  const edges = nodes.slice(1).map((node, i) => ({ id: `e-${i}`, source: nodes[i].id, target: node.id }));
  return { nodes, edges, showPalette: false, viewport };
}

async function openEditor(state) {
  const context = await session.browser.newContext({ viewport: { width: 1440, height: 900 } });
  await context.addInitScript({ content: `if (!sessionStorage.getItem('grid-state')) { sessionStorage.setItem('grid-state', '1'); localStorage.setItem('${STATE_KEY}', ${JSON.stringify(JSON.stringify(state))}); }` });
  const { page } = await openApp(session.browser, session.backend, '/App.html', { context });
  await page.locator('[data-testid="main-frame"]').waitFor({ timeout: 30000 });
  await page.getByRole('button', { name: 'Node Editor' }).click();
  await page.locator('.react-flow__node').first().waitFor({ state: 'visible', timeout: 15000 });
  // Off the canvas, so that nothing on it is hovered.
  await page.mouse.move(5, 500);
  await canvasSettled(page);
  return { context, page };
}

// The red channel of a PNG's pixels.
function pixels(png) {
  const { width, height, data } = PNG.sync.read(png);
  return { width, height, red: Array.from({ length: width * height }, (_, i) => data[i * 4]) };
}

describe('node editor dot grid', () => {
  test('a view at rest after a zoom and a drag looks as the page opened afresh at that view', async () => {
    const { context, page } = await openEditor(chain(40, { x: 60, y: 60, zoom: 1 }));
    const canvas = page.locator('.react-flow');
    const before = await canvas.screenshot();
    // One wheel gesture in, then out past where it began, then a drag: the grid follows as a moved layer.
    await page.mouse.move(700, 450);
    for (const deltaY of [-100, -100, -100, 100, 100, 100, 100, 100]) await wheelStep(page, deltaY);
    await page.mouse.move(900, 600);
    await page.mouse.down();
    await page.mouse.move(640, 420, { steps: 6 });
    await page.mouse.up();
    await page.mouse.move(5, 500);
    await canvasSettled(page);
    // The view it rested at, once saved.
    const saved = await (
      await page.waitForFunction((key) => {
        const stored = JSON.parse(localStorage.getItem(key) ?? 'null');
        const drawn = document.querySelector('.react-flow__viewport')?.style.transform;
        const shown = drawn?.match(/^translate\(([-\d.e]+)px, ?([-\d.e]+)px\) scale\(([-\d.e]+)\)$/)?.slice(1).map(Number);
        const { x, y, zoom } = stored?.viewport ?? {};
        // Drawn numbers are written to about six digits.
        const near = (a, b) => Math.abs(a - b) <= 1e-3 * Math.max(1, Math.abs(b));
        return shown && near(shown[0], x) && near(shown[1], y) && near(shown[2], zoom) ? stored : false;
      }, STATE_KEY, { timeout: 10000 })
    ).jsonValue();
    const rested = await canvas.screenshot();
    await context.close();
    assert.ok(saved.viewport.zoom < 1, `zoomed out at rest: ${JSON.stringify(saved.viewport)}`);
    assert.ok(!before.equals(rested), 'the view moved');

    const fresh = await openEditor(saved);
    const expected = await fresh.page.locator('.react-flow').screenshot();
    await fresh.context.close();
    // Anti-aliased edges may differ by a shade where the last raster of a layer fell differently;
    // a grid left moved, scaled or stale differs by the whole contrast of a dot.
    const [a, b] = [pixels(rested), pixels(expected)];
    const off = [];
    a.red.forEach((v, i) => Math.abs(v - b.red[i]) > MAX_SHADE && off.push([i % a.width, Math.floor(i / a.width)]));
    const box = [0, 1].map((axis) => `${Math.min(...off.map((p) => p[axis]))}..${Math.max(...off.map((p) => p[axis]))}`);
    assert.equal(off.length, 0, `${off.length} pixels (x ${box[0]}, y ${box[1]}) differ from the page opened at ${JSON.stringify(saved.viewport)}`);
  });

  const STRETCH = { x: 600, y: 450, width: 400, height: 200 };

  // The brightest pixel of an empty stretch of the pane, the pane's own shade there, and where on the
  // graph (in its units) each pixel at least half as bright as the brightest lies.
  async function dots(viewport) {
    const { context, page } = await openEditor({ ...chain(1, viewport), edges: [] });
    const box = await page.locator('.react-flow__pane').boundingBox();
    const { red, width } = pixels(await page.screenshot({ clip: STRETCH }));
    await context.close();
    const counts = new Map();
    for (const v of red) counts.set(v, (counts.get(v) ?? 0) + 1);
    const pane = [...counts].sort((p, q) => q[1] - p[1])[0][0];
    assert.equal(width, 400);
    const brightest = Math.max(...red);
    const onGraph = (onPage, paneAt, shift) => (onPage + 0.5 - paneAt - shift) / viewport.zoom;
    const lit = [];
    red.forEach((v, i) => {
      if (2 * (v - pane) >= brightest - pane) lit.push([onGraph(STRETCH.x + (i % width), box.x, viewport.x), onGraph(STRETCH.y + Math.floor(i / width), box.y, viewport.y)]);
    });
    return { pane, brightest, lit };
  }

  test("the dots sit a gap apart, half a gap off the graph's multiples of the gap", async () => {
    const GAP = 20;
    for (const viewport of [{ x: 60, y: 60, zoom: 1 }, { x: 73, y: -100, zoom: 2 }]) {
      const { pane, brightest, lit } = await dots(viewport);
      assert.ok(brightest - pane >= 5, `dots drawn at ${JSON.stringify(viewport)}: ${JSON.stringify({ pane, brightest })}`);
      // A dot is a graph unit across, centred half a unit past (k + 1/2) gaps; on screen, a lit pixel's
      // centre is within the dot's radius and about half a pixel of its centre.
      const fromDot = (at) => {
        const d = (((at + GAP / 2 - 0.5) % GAP) + GAP) % GAP;
        return Math.min(d, GAP - d) * viewport.zoom;
      };
      const astray = lit.filter(([x, y]) => Math.hypot(fromDot(x), fromDot(y)) > viewport.zoom / 2 + 0.75);
      assert.deepEqual(astray.slice(0, 5), [], `${astray.length} lit pixels off the dots at ${JSON.stringify(viewport)}`);
      const shown = (STRETCH.width * STRETCH.height) / (GAP * viewport.zoom) ** 2;
      assert.ok(lit.length >= shown, `${lit.length} lit pixels for the ${shown} dots of the stretch at ${JSON.stringify(viewport)}`);
    }
  });

  test('zoomed out to half size, the dots stay visible', async () => {
    for (const offset of [60, 62.5, 66.7]) {
      const full = await dots({ x: offset, y: offset, zoom: 1 });
      const half = await dots({ x: offset, y: offset, zoom: 0.5 });
      assert.ok(full.brightest - full.pane >= 5, `dots drawn at zoom 1, offset ${offset}: ${JSON.stringify(full)}`);
      assert.equal(half.pane, full.pane);
      // Half the contrast of a full-size dot at least: a dot that small is never a full pixel.
      assert.ok(half.brightest - half.pane >= (full.brightest - full.pane) / 2, `dots at zoom 0.5, offset ${offset}: ${JSON.stringify(half)} against zoom 1: ${JSON.stringify(full)}`);
    }
  });

  test("a small graph's links flow at rest and hold still while the view moves", async () => {
    const { context, page } = await openEditor(chain(3, { x: 60, y: 60, zoom: 1 }));
    // The test browser stills every animation of its pages; this test looks at the links' own.
    await page.evaluate(() => {
      document.adoptedStyleSheets = document.adoptedStyleSheets.filter((sheet) => ![...sheet.cssRules].some((rule) => rule.style?.getPropertyValue('animation-name') === 'none'));
    });
    const play = () => page.evaluate(() => [...document.querySelectorAll('.react-flow__edge.animated path.react-flow__edge-path')].map((path) => getComputedStyle(path).animationPlayState));
    const atRest = await play();
    assert.ok(atRest.length === 2 && atRest.every((state) => state === 'running'), `links at rest: ${atRest}`);
    await page.mouse.move(700, 450);
    await wheelStep(page, -100);
    const moving = await page.evaluate(() => document.querySelector('.react-flow').classList.contains('tavro-canvas-moving'));
    const held = await play();
    await canvasSettled(page);
    const again = await play();
    await context.close();
    assert.ok(moving, 'checked while the view moved');
    assert.deepEqual(held, ['paused', 'paused']);
    assert.deepEqual(again, ['running', 'running']);
  });
});
