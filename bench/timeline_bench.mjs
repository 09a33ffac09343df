// Dragging a clip on the studio editor's timeline with 200 clips on it, beside the same drag with
// one clip, in headless Chromium against the real back end. Each pointer move's frame work is the
// time of the move's handling (store update and React render) plus the animation-frame callbacks
// of the next frame (the canvas redraw); the figures are its median and 95th percentile.
// Usage: node bench/timeline_bench.mjs build/default/tavro
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

// The back end starts in a scratch folder: a binary named relative to here must be made absolute.
const givenBin = process.argv[2] ?? process.env.TAVRO_BIN;
if (givenBin) process.env.TAVRO_BIN = resolve(givenBin);
const { BENCH_BROWSER, launchBrowser, openApp, scriptDialogs, startBackend } = await import('../tests/e2e/harness.mjs');

const CLIPS = 200;
const MOVES = 120;
const LANES = 4;
const CLIP_SECONDS = 6;
const ZOOM_OUT_PRESSES = 18;

// Times every animation-frame callback, so that a frame's redraw can be measured.
const TIME_FRAMES = `(() => {
  const native = window.requestAnimationFrame.bind(window);
  window.__frameWork = 0;
  window.requestAnimationFrame = (callback) => native((stamp) => {
    const t0 = performance.now();
    try { callback(stamp); } finally { window.__frameWork += performance.now() - t0; }
  });
})();`;

async function timelineWith(clipCount, backend, browser, clip) {
  const context = await browser.newContext({ viewport: { width: 1600, height: 1000 } });
  await context.addInitScript({ content: TIME_FRAMES });
  const { page } = await openApp(browser, backend, '/App.html', { context });
  await page.locator('[data-testid="main-frame"]').waitFor({ timeout: 15000 });
  await page.getByRole('button', { name: 'Video Editor Studio' }).click();
  await page.getByTestId('editor-toolbar').waitFor({ timeout: 15000 });
  await scriptDialogs(backend, [clip]);
  await page.getByRole('button', { name: 'Import media' }).first().click();
  await page.getByTestId('media-bin-row').first().waitFor({ timeout: 15000 });
  const assetId = await page.getByTestId('media-bin-row').first().getAttribute('data-asset-id');

  // Drops on the canvas as the media bin's drag would, at timeline times under the given zoom.
  const drop = (times, zoom) =>
    page.evaluate(
      ([id, list, pxPerSecond]) => {
        const canvas = document.querySelector('[data-testid="timeline-canvas"]');
        const area = canvas.parentElement;
        const box = area.getBoundingClientRect();
        for (const time of list) {
          const data = new DataTransfer();
          data.setData('application/x-tavro-asset-id', id);
          const at = { clientX: box.left + time * pxPerSecond + 1, clientY: box.top + 28 + 80 + 40, dataTransfer: data, bubbles: true, cancelable: true };
          area.dispatchEvent(new DragEvent('dragover', at));
          area.dispatchEvent(new DragEvent('drop', at));
        }
      },
      [assetId, times, zoom],
    );

  await drop([0], 1);
  const width = await page.getByTestId('timeline-canvas').evaluate((canvas) => canvas.clientWidth);
  await page.locator('body').click({ position: { x: 5, y: 5 } });
  for (let i = 0; i < ZOOM_OUT_PRESSES; i += 1) await page.keyboard.press('-');
  const zoom = (width / CLIP_SECONDS) * 0.8 ** ZOOM_OUT_PRESSES;
  const perLane = Math.ceil(CLIPS / LANES);
  const times = [];
  for (let k = 1; k < clipCount; k += 1) times.push((k % perLane) * CLIP_SECONDS);
  await drop(times, zoom);

  // Press on the first clip's middle and drag it to the right, one move per frame.
  const frames = await page.evaluate(
    async ([pxPerSecond, moves, seconds]) => {
      const canvas = document.querySelector('[data-testid="timeline-canvas"]');
      const box = canvas.getBoundingClientRect();
      const y = box.top + 28 + 80 + 40;
      const x0 = box.left + (seconds / 2) * pxPerSecond;
      const nextFrame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
      canvas.dispatchEvent(new MouseEvent('mousedown', { clientX: x0, clientY: y, button: 0, buttons: 1, bubbles: true }));
      await nextFrame();
      const work = [];
      for (let i = 1; i <= moves; i += 1) {
        window.__frameWork = 0;
        const t0 = performance.now();
        window.dispatchEvent(new MouseEvent('mousemove', { clientX: x0 + i * 3, clientY: y, buttons: 1, bubbles: true }));
        await Promise.resolve();
        const handled = performance.now() - t0;
        await nextFrame();
        work.push(handled + window.__frameWork);
        (window.__split ??= []).push([handled, window.__frameWork]);
      }
      window.dispatchEvent(new MouseEvent('mouseup', { clientX: x0 + moves * 3, clientY: y, bubbles: true }));
      return work;
    },
    [zoom, MOVES, CLIP_SECONDS],
  );
  const split = await page.evaluate(() => {
    const med = (a) => a.sort((x, y) => x - y)[a.length >> 1];
    return [med(window.__split.map((x) => x[0])), med(window.__split.map((x) => x[1]))];
  });
  await context.close();
  return { frames, handled: split[0], draw: split[1] };
}

const quantile = (values, q) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
};

const dir = mkdtempSync(join(tmpdir(), 'tavro-bench-timeline-'));
const clip = join(dir, 'clip.mp4');
execFileSync('ffmpeg', ['-y', '-v', 'error', '-f', 'lavfi', '-i', `testsrc=size=320x180:rate=25:duration=${CLIP_SECONDS}`, '-pix_fmt', 'yuv420p', clip]);
const backend = await startBackend({}, { cwd: dir });
const browser = await launchBrowser([], BENCH_BROWSER);
try {
  // A first drag warms the page's code up, so neither measured side pays for it.
  await timelineWith(1, backend, browser, clip);
  const oneRun = await timelineWith(1, backend, browser, clip);
  const manyRun = await timelineWith(CLIPS, backend, browser, clip);
  const [one, many] = [oneRun.frames, manyRun.frames];
  const fmt = (v) => v.toFixed(2).padStart(7);
  console.log(`timeline drag frame work (ms)       median     p95     max   (median input / redraw)`);
  console.log(`  ${String(CLIPS).padStart(3)} clips                   ${fmt(quantile(many, 0.5))} ${fmt(quantile(many, 0.95))} ${fmt(Math.max(...many))}   (${manyRun.handled.toFixed(1)} / ${manyRun.draw.toFixed(1)})`);
  console.log(`    1 clip  (baseline)          ${fmt(quantile(one, 0.5))} ${fmt(quantile(one, 0.95))} ${fmt(Math.max(...one))}   (${oneRun.handled.toFixed(1)} / ${oneRun.draw.toFixed(1)})`);
  console.log(`  ratio of medians: ${(quantile(many, 0.5) / quantile(one, 0.5)).toFixed(2)}; goal: median under 16 ms`);
} finally {
  await browser.close();
  await backend.stop();
  rmSync(dir, { recursive: true, force: true });
}
