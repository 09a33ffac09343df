// Shared by the benchmarks of the main window's pages: the queue page with one item (the baseline
// the pages are measured beside), and the opening of a page by its shortcut in a fresh window,
// timed from the key press until the page's first row (or card) is drawn and the frame after it
// has run.
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';

// The page's code is loaded before the measured opening, as after the page's idle preload.
const SETTLE_MS = 3000;

// A pending upscaling of `clip` as the queue stores it, the `index`th of a stored queue.
export function queueItem(index, clip, out) {
  return {
    id: `bench-${index}`,
    type: 'upscaling',
    status: 'pending',
    progress: 0,
    createdAt: '2026-01-01T00:00:00.000Z',
    inputVideo: clip,
    outputPath: out,
    outputFileName: `clip_${index}_2x.mp4`,
    engine: 'esrgan',
    backend: 'cpu',
    model: 'realesr-animevideov3',
    upscaleFactor: 2,
    dimensions: '320x180',
    duration: 4,
    fps: 25,
    encoderSettings: { codec: 'x264', container: 'mp4', preset: 'ultrafast', crf: 30, audioMode: 'copy' },
  };
}

// The queue page holding one item that names a real clip (made in `dir`), so that its card has
// its thumbnail made by the back end, as in the queue bench's baseline.
export function queueWithOneItem(dir) {
  const clip = join(dir, 'clip.mp4');
  execFileSync('ffmpeg', ['-y', '-v', 'error', '-f', 'lavfi', '-i', 'testsrc=size=320x180:rate=25:duration=4', '-pix_fmt', 'yuv420p', clip]);
  const stored = JSON.stringify({ items: [queueItem(0, clip, join(dir, 'out'))], currentJobId: null, stopped: false, stopFlag: false, keepPartialFile: false });
  return { digit: '4', shown: '[data-testid^="queue-card-"]', init: `localStorage.setItem('tavro-queue-state-v1', ${JSON.stringify(stored)});` };
}

// Opens the page whose shortcut is Ctrl+`digit` in a fresh window of `browser` and answers the
// milliseconds until `shown` matches and the next frame has run, with the open page; `then(page)`
// runs before the window closes and its answer is returned as `after`. `setup(context)` prepares
// the window's context before the page loads (as an answering stand-in for a service).
export async function openPage(browser, openApp, backend, { digit, shown, init = '', setup = null }, then = null) {
  const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
  try {
    if (init) await context.addInitScript({ content: init });
    if (setup) await setup(context);
    const { page } = await openApp(browser, backend, '/App.html', { context });
    await page.locator('[data-testid="main-frame"]').waitFor({ timeout: 30000 });
    await page.getByTestId('page-addtask').waitFor({ timeout: 30000 });
    await page.waitForTimeout(SETTLE_MS);
    const ms = await page.evaluate(
      async ({ digit, shown }) => {
        const t0 = performance.now();
        document.body.dispatchEvent(new KeyboardEvent('keydown', { key: digit, code: `Digit${digit}`, ctrlKey: true, bubbles: true }));
        await new Promise((resolve) => {
          const look = () => (document.querySelector(shown) ? resolve() : requestAnimationFrame(look));
          look();
        });
        await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
        return performance.now() - t0;
      },
      { digit, shown },
    );
    return { ms, after: then ? await then(page) : undefined };
  } finally {
    await context.close();
  }
}
