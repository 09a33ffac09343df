// Waiting for what the page shows to come to rest, read from the page itself: the same elements in
// the same places over consecutive animation frames, and no transition or animation running that
// ends on its own. A page that never rests fails at the deadline.

// Resolves once every element matching `selector` (at least one) is unchanged, its markup and its
// box, over `frames` frames in a row.
export async function settled(page, selector, { frames = 3, timeout = 15000 } = {}) {
  await page.evaluate(() => { delete window.__settledLook; });
  await page.waitForFunction(
    ([selector, frames]) => {
      const elements = [...document.querySelectorAll(selector)];
      const moving = document.getAnimations().some((a) => a.playState === 'running' && a.effect?.getTiming().iterations !== Infinity);
      const look = JSON.stringify([innerWidth, innerHeight, elements.map((el) => [el.getBoundingClientRect().toJSON(), el.outerHTML])]);
      const last = window.__settledLook;
      window.__settledLook = { look, count: elements.length > 0 && !moving ? (last?.look === look ? last.count + 1 : 1) : 0 };
      return window.__settledLook.count >= frames;
    },
    [selector, frames],
    { timeout, polling: 'raf' },
  );
}

// The node editor's canvas at rest: its view not moving (a wheel gesture ends a moment after its
// last step) and nothing on it changing.
export const canvasSettled = (page, options) => settled(page, '.react-flow:not(.tavro-canvas-moving)', options);

// The canvas's view transform as drawn.
export const viewTransform = (page) => page.evaluate(() => document.querySelector('.react-flow__viewport')?.style.transform ?? null);

// One step of a wheel gesture over the canvas: resolves once the view has followed it.
export async function wheelStep(page, deltaY) {
  const before = await viewTransform(page);
  await page.mouse.wheel(0, deltaY);
  await page.waitForFunction((before) => document.querySelector('.react-flow__viewport')?.style.transform !== before, before, { timeout: 10000 });
}
