// The welcome page's dot-matrix showcase in Debian's Chromium against the real back end: the frames
// it draws per second (its cap is 30) and the JavaScript heap it allocates per second while drawing,
// beside the same page with the showcase out of view (which draws nothing), over interleaved rounds.
// The difference of the heap figures is what the showcase's frame loop allocates. Measured twice:
// as the machine runs, and under load (the page's CPU slowed fourfold, TAVRO_BENCH_THROTTLE), after
// the showcase has drawn one whole loop of its eight shapes (TAVRO_BENCH_WARMUP seconds), so that
// every transition's code has been compiled before anything is measured.
// Usage: node bench/showcase_bench.mjs build/default/tavro
import { BENCH_BROWSER, launchBrowser, openApp, startBackend } from '../tests/e2e/harness.mjs';

const ROUNDS = Number(process.env.TAVRO_BENCH_ROUNDS ?? 5);
const SECONDS = Number(process.env.TAVRO_BENCH_SECONDS ?? 4);
const THROTTLE = Number(process.env.TAVRO_BENCH_THROTTLE ?? 4);
const WARMUP = Number(process.env.TAVRO_BENCH_WARMUP ?? 45);

// Counts the showcase's frames (one put of its pixel buffer per drawn frame; an earlier version of
// the showcase cleared its canvas once per frame instead, which counts too) and adds up the heap's
// growth between animation frames (a drop is a collection, not counted).
const PROBE = `(() => {
  const inShowcase = (ctx) => ctx.canvas.closest && ctx.canvas.closest('[data-testid="showcase"]');
  const put = CanvasRenderingContext2D.prototype.putImageData;
  const clear = CanvasRenderingContext2D.prototype.clearRect;
  window.__showcaseFrames = 0;
  CanvasRenderingContext2D.prototype.putImageData = function (...args) {
    if (inShowcase(this)) window.__showcaseFrames += 1;
    return put.apply(this, args);
  };
  CanvasRenderingContext2D.prototype.clearRect = function (...args) {
    if (inShowcase(this)) window.__showcaseFrames += 1;
    return clear.apply(this, args);
  };
})();`;

async function measure(page, hidden) {
  await page.evaluate((hide) => {
    const el = document.querySelector('[data-testid="showcase"]');
    el.style.transform = hide ? 'translateX(-200vw)' : '';
  }, hidden);
  await page.waitForTimeout(500);
  return page.evaluate(async (seconds) => {
    const frames0 = window.__showcaseFrames;
    let grown = 0;
    let last = performance.memory.usedJSHeapSize;
    const t0 = performance.now();
    await new Promise((resolve) => {
      const tick = () => {
        const now = performance.memory.usedJSHeapSize;
        if (now > last) grown += now - last;
        last = now;
        if (performance.now() - t0 < seconds * 1000) requestAnimationFrame(tick);
        else resolve();
      };
      requestAnimationFrame(tick);
    });
    const elapsed = (performance.now() - t0) / 1000;
    return { fps: (window.__showcaseFrames - frames0) / elapsed, heapPerSecond: grown / elapsed };
  }, SECONDS);
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const backend = await startBackend({}, process.argv[2] ? { bin: process.argv[2] } : {});
const browser = await launchBrowser(['--enable-precise-memory-info'], BENCH_BROWSER);
try {
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
  await context.addInitScript({ content: PROBE });
  const { page } = await openApp(browser, backend, '/App.html', { enterMain: false, context });
  await page.getByTestId('showcase').locator('canvas').waitFor({ timeout: 15000 });
  const dots = await page.evaluate(() => {
    const c = document.querySelector('[data-testid="showcase"] canvas');
    return Math.ceil(c.clientWidth / 7 + 2) * Math.ceil(c.clientHeight / 7 + 2);
  });
  console.log(`showcase: ${dots} dots, ${ROUNDS} rounds of ${SECONDS} s after ${WARMUP} s of drawing`);
  await page.waitForTimeout(WARMUP * 1000);
  const cdp = await context.newCDPSession(page);
  for (const [label, rate] of [['as the machine runs', 1], [`under load (CPU slowed ${THROTTLE}x)`, THROTTLE]]) {
    await cdp.send('Emulation.setCPUThrottlingRate', { rate });
    const shown = [];
    const hidden = [];
    for (let round = 0; round < ROUNDS; round += 1) {
      shown.push(await measure(page, false));
      hidden.push(await measure(page, true));
    }
    const fps = median(shown.map((r) => r.fps));
    const heapShown = median(shown.map((r) => r.heapPerSecond));
    const heapHidden = median(hidden.map((r) => r.heapPerSecond));
    const range = (values) => `${Math.min(...values).toFixed(1)}-${Math.max(...values).toFixed(1)}`;
    console.log(`-- ${label}`);
    console.log(`frames drawn per second: ${fps.toFixed(1)} (min-max ${range(shown.map((r) => r.fps))}; cap 30; out of view: ${median(hidden.map((r) => r.fps)).toFixed(1)})`);
    console.log(`heap growth per second: ${(heapShown / 1024).toFixed(1)} KiB drawing, ${(heapHidden / 1024).toFixed(1)} KiB out of view; per drawn frame: ${(Math.max(0, heapShown - heapHidden) / Math.max(1, fps)).toFixed(0)} bytes`);
  }
  await cdp.send('Emulation.setCPUThrottlingRate', { rate: 1 });
  await context.close();
} finally {
  await browser.close();
  await backend.stop();
}
