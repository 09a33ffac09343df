// The node editor with a 200-node graph, beside the same page with its two starting nodes, in
// headless Chromium against the real back end, over interleaved rounds:
//   draw: from the click that opens the page until its first node is shown and the next frame has run;
//   zoom in: wheel steps over the canvas, one per frame, in from the first view and back to it;
//   zoom out: the same steps out past the first view, where more of the graph is drawn, and back;
//   each as frames per second. Every step is a fixed fraction of the zoom and neither round reaches
//   the canvas's zoom limits, so each step changes the view and each round ends at the first view.
// Both graphs are stored as the page stores them, shown at the same place and zoom.
// Usage: node bench/node_editor_bench.mjs build/default/tavro
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { interleave, row } from './lib/rounds.mjs';

// The back end starts in a scratch folder: a binary named relative to here must be made absolute.
const givenBin = process.argv[2] ?? process.env.TAVRO_BIN;
if (givenBin) process.env.TAVRO_BIN = resolve(givenBin);
const { BENCH_BROWSER, launchBrowser, openApp, startBackend } = await import('../tests/e2e/harness.mjs');

const NODES = 200;
const ROUNDS = Number(process.env.TAVRO_BENCH_ROUNDS ?? 5);
const ZOOM_STEPS = 20;
// A wheel step of 20 pixels scales the view by 2^0.04 in the canvas's wheel handling: 20 steps go
// from the first view (zoom 1) to about 1.74 in and 0.57 out, within the limits 0.5 and 2.
const ZOOM_DELTA = 20;
const STEP_TYPES = ['upscaling', 'interpolation', 'sharpening', 'color_fix', 'line_darken', 'pass_resize', 'temporal_fix', 'restoration'];

// A chain from an input node through processing steps to an output node, laid out in rows of ten.
function graph(count) {
  const nodes = [];
  for (let i = 0; i < count; i++) {
    const type = i === 0 ? 'input' : i === count - 1 ? 'output' : STEP_TYPES[i % STEP_TYPES.length];
    const config = type === 'output' ? { codec: 'x264', container: 'mp4', audioMode: 'copy' } : {};
    nodes.push({ id: `${type}-${i + 10}`, type, position: { x: (i % 10) * 300, y: Math.floor(i / 10) * 420 + 40 }, data: { config } });
  }
  const edges = nodes.slice(1).map((node, i) => ({ id: `e-${i}`, source: nodes[i].id, target: node.id, sourceHandle: null, targetHandle: null }));
  return { nodes, edges, showPalette: false, viewport: { x: 60, y: 60, zoom: 1 } };
}

async function run(browser, backend, state) {
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
  await context.addInitScript({ content: `localStorage.setItem('tavro-node-editor-state-v1', ${JSON.stringify(JSON.stringify(state))});` });
  const { page } = await openApp(browser, backend, '/App.html', { context });
  await page.locator('[data-testid="main-frame"]').waitFor({ timeout: 30000 });
  // The page's code is loaded before the measured opening, as after the page's idle preload.
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 3000)));
  const button = page.getByRole('button', { name: 'Node Editor' });
  await button.waitFor();
  const draw = await page.evaluate(async () => {
    const button = [...document.querySelectorAll('button')].find((b) => b.getAttribute('aria-label') === 'Node Editor' || b.textContent?.trim() === 'Node Editor');
    const t0 = performance.now();
    button.click();
    await new Promise((resolve) => {
      const look = () => {
        const node = document.querySelector('.react-flow__node');
        return node && getComputedStyle(node).visibility !== 'hidden' ? resolve() : requestAnimationFrame(look);
      };
      look();
    });
    await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    return performance.now() - t0;
  });
  // One round of wheel steps: `steps` in the given direction, then as many back.
  const zoomRound = (direction) =>
    page.evaluate(
      async ({ steps, direction, ZOOM_DELTA }) => {
        const pane = document.querySelector('.react-flow__pane');
        const box = pane.getBoundingClientRect();
        const zoomNow = () => new DOMMatrixReadOnly(getComputedStyle(document.querySelector('.react-flow__viewport')).transform).a;
        const nextFrame = () => new Promise((resolve) => requestAnimationFrame(resolve));
        await nextFrame();
        const first = zoomNow();
        let furthest = first;
        const t0 = performance.now();
        for (let i = 0; i < steps * 2; i++) {
          const away = i < steps ? direction : -direction;
          pane.dispatchEvent(new WheelEvent('wheel', { deltaY: away * ZOOM_DELTA, deltaMode: 0, clientX: box.left + box.width / 2, clientY: box.top + box.height / 2, bubbles: true, cancelable: true }));
          await nextFrame();
          if (i === steps - 1) furthest = zoomNow();
        }
        const fps = (steps * 2 * 1000) / (performance.now() - t0);
        return { fps, first, furthest, last: zoomNow() };
      },
      { steps: ZOOM_STEPS, direction, ZOOM_DELTA },
    );
  const zoomIn = await zoomRound(-1);
  const zoomOut = await zoomRound(1);
  for (const [name, r, past] of [['in', zoomIn, (z) => z > 1.3], ['out', zoomOut, (z) => z < 0.75]]) {
    if (!past(r.furthest / r.first) || Math.abs(r.last / r.first - 1) > 0.02)
      throw new Error(`zoom ${name}: from ${r.first} to ${r.furthest} and back to ${r.last}, not the round wanted`);
  }
  const shown = await page.locator('.react-flow__node').count();
  await context.close();
  return { draw, zoomIn: zoomIn.fps, zoomOut: zoomOut.fps, zoomOutTo: zoomOut.furthest, shown };
}

const dir = mkdtempSync(join(tmpdir(), 'tavro-bench-nodes-'));
const backend = await startBackend({}, { cwd: dir });
const browser = await launchBrowser([], BENCH_BROWSER);
try {
  const many = graph(NODES);
  const two = graph(2);
  await run(browser, backend, two);
  const zoomsIn = { ours: [], base: [] };
  const zoomsOut = { ours: [], base: [] };
  let zoomOutTo = 0;
  const shown = {};
  const draws = await interleave(
    ROUNDS,
    async () => {
      const r = await run(browser, backend, many);
      zoomsIn.ours.push(r.zoomIn);
      zoomsOut.ours.push(r.zoomOut);
      zoomOutTo = r.zoomOutTo;
      shown.ours = r.shown;
      return r.draw;
    },
    async () => {
      const r = await run(browser, backend, two);
      zoomsIn.base.push(r.zoomIn);
      zoomsOut.base.push(r.zoomOut);
      shown.base = r.shown;
      return r.draw;
    },
  );
  row(`node editor drawn, ${NODES} nodes vs 2`, draws, 'ms', 'lower');
  row(`node editor zoom in and back, ${NODES} nodes vs 2`, zoomsIn, 'fps', 'higher');
  row(`node editor zoom out past the first view, ${NODES} vs 2`, zoomsOut, 'fps', 'higher');
  console.log(`  nodes in the page: ${shown.ours} of ${NODES}, ${shown.base} of 2; zoomed out to ${zoomOutTo.toFixed(2)}; goal: draw ratio at most 1.50, zoom at 60 fps both ways`);
} finally {
  await browser.close();
  await backend.stop();
  rmSync(dir, { recursive: true, force: true });
}
