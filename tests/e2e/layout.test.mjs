// Every page of the working window at the default 1440x900 window and at 1280x720: no horizontal
// scrollbar, no visible element reaching outside the window or the box that clips it, and no text
// cut off. Screenshots are kept under the test's output folder for a look.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { scriptDialogs, userFolder } from './harness.mjs';
import { interpolationItem, makeClip, openWithQueue, roadSession, showQueue } from './road.mjs';

const session = roadSession();
const SHOTS = process.env.TAVRO_E2E_SHOTS ?? join(process.cwd(), 'layout-shots');
mkdirSync(SHOTS, { recursive: true });

// What a user would see cut: every visible control, picture and piece of text must lie inside the
// window and inside the nearest ancestor that clips it (up to the nearest one that scrolls in that
// direction), and a text box that hides its overflow must not be narrower than its text unless it
// ends in an ellipsis. Also the elements that scroll sideways (the page itself or a container with
// a horizontal scrollbar). A container marked data-layout-clip (a canvas that pans and zooms) holds
// what it shows at its edges on purpose.
async function overflow(page) {
  return page.evaluate(() => {
    const width = document.documentElement.clientWidth;
    const height = document.documentElement.clientHeight;
    const label = (el) => `${el.tagName.toLowerCase()}.${String(el.className).split(' ')[0].slice(0, 30)} [${(el.getAttribute('aria-label') ?? el.textContent ?? '').trim().slice(0, 30)}]`;
    const scrolling = [];
    for (const el of [document.documentElement, document.body, ...document.querySelectorAll('body *')]) {
      const style = getComputedStyle(el);
      const scrollsX = el === document.documentElement || el === document.body || /(auto|scroll)/.test(style.overflowX);
      if (scrollsX && el.scrollWidth > el.clientWidth + 1 && el.clientWidth > 0) scrolling.push(`${label(el)} ${el.scrollWidth}>${el.clientWidth}`);
    }
    const outside = [];
    const cut = [];
    const ownText = (el) => [...el.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && n.textContent.trim() !== '');
    const seen = (el) => ['svg', 'img', 'input', 'button', 'textarea', 'select', 'canvas', 'video'].includes(el.tagName.toLowerCase()) || ownText(el);
    const visible = (el, r) => {
      if (r.width <= 1 || r.height <= 1) return false;
      for (let p = el; p && p !== document.body; p = p.parentElement) {
        const style = getComputedStyle(p);
        if (style.visibility === 'hidden' || style.opacity === '0' || style.display === 'none') return false;
      }
      return true;
    };
    for (const el of document.querySelectorAll('body *')) {
      if (el.closest('svg') && el.tagName.toLowerCase() !== 'svg') continue;
      if (el.closest('[data-layout-clip]')) continue;
      const r = el.getBoundingClientRect();
      if (!seen(el) || !visible(el, r)) continue;
      // A measuring or visually hidden helper placed wholly off the window on purpose.
      const offWindow = r.right < 0 || r.bottom < 0 || r.left > width || r.top > height;
      if (offWindow && /(absolute|fixed)/.test(getComputedStyle(el.offsetParent ?? el).position + getComputedStyle(el).position)) continue;
      // Every ancestor that clips, up to the nearest one that scrolls in that direction; the window
      // as well when nothing scrolls in that direction.
      const box = { left: -Infinity, right: Infinity, top: -Infinity, bottom: Infinity };
      let scrollsX = false;
      let scrollsY = false;
      for (let p = el.parentElement; p && p !== document.documentElement && !(scrollsX && scrollsY); p = p.parentElement) {
        const style = getComputedStyle(p);
        const pb = p.getBoundingClientRect();
        if (!scrollsX) {
          if (/(auto|scroll)/.test(style.overflowX)) scrollsX = true;
          else if (/(hidden|clip)/.test(style.overflowX)) {
            box.left = Math.max(box.left, pb.left);
            box.right = Math.min(box.right, pb.right);
          }
        }
        if (!scrollsY) {
          if (/(auto|scroll)/.test(style.overflowY)) scrollsY = true;
          else if (/(hidden|clip)/.test(style.overflowY)) {
            box.top = Math.max(box.top, pb.top);
            box.bottom = Math.min(box.bottom, pb.bottom);
          }
        }
      }
      if (!scrollsX) {
        box.left = Math.max(box.left, 0);
        box.right = Math.min(box.right, width);
      }
      if (!scrollsY) {
        box.top = Math.max(box.top, 0);
        box.bottom = Math.min(box.bottom, height);
      }
      if (r.right > box.right + 1 || r.left < box.left - 1 || r.bottom > box.bottom + 1 || r.top < box.top - 1)
        outside.push(`${label(el)} ${Math.round(r.left)},${Math.round(r.top)}..${Math.round(r.right)},${Math.round(r.bottom)} in ${Math.round(box.left)},${Math.round(box.top)}..${Math.round(box.right)},${Math.round(box.bottom)}`);
      const style = getComputedStyle(el);
      if (ownText(el) && /(hidden|clip)/.test(style.overflowX) && style.textOverflow !== 'ellipsis' && el.scrollWidth > el.clientWidth + 1)
        cut.push(`${label(el)} ${el.scrollWidth}>${el.clientWidth}`);
    }
    // Whether something moved meanwhile: a transition (a toast leaving, say) that began after the
    // page came to rest. Read in the same task as the boxes, so it tells whether they are at rest.
    const moving = document.getAnimations().some((a) => a.playState === 'running' && a.effect?.getTiming().iterations !== Infinity);
    return { moving, found: { scrolling: scrolling.slice(0, 10), outside: outside.slice(0, 10), cut: cut.slice(0, 10) } };
  });
}

// Visible parts of the open menu that reach outside its box.
async function outsideMenu(page) {
  return page.evaluate(() => {
    const menu = document.querySelector('[role="menu"]');
    const box = menu.getBoundingClientRect();
    const outside = [];
    for (const el of menu.querySelectorAll('*')) {
      const r = el.getBoundingClientRect();
      if (r.width === 0 || r.height === 0 || (el.closest('svg') && el.tagName.toLowerCase() !== 'svg')) continue;
      if (r.right > box.right + 1 || r.left < box.left - 1)
        outside.push(`${el.tagName.toLowerCase()} ${Math.round(r.left)}..${Math.round(r.right)} in ${Math.round(box.left)}..${Math.round(box.right)}`);
    }
    return outside;
  });
}

// An open project whose path is longer than the project menu is wide, listed first among the recent ones.
const PROJECT = `/home/user/${'long-folder-name/'.repeat(6)}season-two-final-cut.tavro`;
const openProject = (page) =>
  page.addInitScript(([project]) => {
    localStorage.setItem('tavro-navigation', JSON.stringify({ currentTab: 'addtask', currentProject: project, settingsSection: '' }));
    localStorage.setItem('projects', JSON.stringify([project, '/home/user/other.tavro']));
  }, [PROJECT]);

describe('layout', () => {
  for (const viewport of [{ width: 1440, height: 900 }, { width: 1280, height: 720 }]) {
    test(`pages fit a ${viewport.width}x${viewport.height} window`, async () => {
      const { road, browser } = session;
      const videos = userFolder(road.backend);
      const clip = join(videos, 'clip.mp4');
      makeClip(clip, 4);
      const out = join(videos, 'out');
      mkdirSync(out, { recursive: true });
      road.rifeScript({ width: 64, height: 36, fps: '50/1', frames_per_input_second: 50, frame_delay_ms: 60 });
      const { page, context } = await openWithQueue(browser, road.backend, [interpolationItem('job-e2e-layout', clip, out, { duration: 4 })], { viewport, beforeLoad: openProject });
      // Per page: "scrolling" (a horizontal scrollbar), "outside" (outside the window or its box), "cut" (text cut off).
      const problems = [];
      const check = async (name) => {
        // The page is measured once it has settled: the same elements, the same scroll size and the
        // toasts in the same places over three looks 100 ms apart (a page that loads its content
        // after it shows grows meanwhile; a toast slides in and out of the window's corner).
        await page.evaluate(() => { delete window.__layoutLook; });
        await page
          .waitForFunction(
            () => {
              const root = document.documentElement;
              const toasts = [...document.querySelectorAll('[data-testid="toast"]')].map((t) => {
                const r = t.getBoundingClientRect();
                return `${Math.round(r.left)}:${Math.round(r.top)}`;
              });
              const look = [document.querySelectorAll('*').length, root.scrollWidth, root.scrollHeight, document.body.scrollWidth, ...toasts].join();
              const last = window.__layoutLook;
              window.__layoutLook = { look, same: last?.look === look ? last.same + 1 : 0 };
              return window.__layoutLook.same >= 3;
            },
            null,
            { timeout: 5000, polling: 100 },
          )
          .catch(() => {});
        // A toast sliding in or out lies partly outside the window until its transition ends;
        // what is measured is the page at rest (endless animations such as spinners aside). A
        // measure taken while something moved is taken again once it has stopped.
        const atRest = () => page
          .waitForFunction(
            () => document.getAnimations().every((a) => a.playState !== 'running' || a.effect?.getTiming().iterations === Infinity),
            null,
            { timeout: 5000 },
          )
          .catch(() => {});
        await atRest();
        await page.screenshot({ path: join(SHOTS, `${name}-${viewport.width}x${viewport.height}.png`) });
        let measured = await overflow(page);
        for (let again = 0; measured.moving && again < 5; again++) {
          await atRest();
          measured = await overflow(page);
        }
        for (const [kind, list] of Object.entries(measured.found)) if (list.length > 0) problems.push({ page: name, kind, list });
      };
      await page.keyboard.press('Control+1');
      await page.getByTestId('page-addtask').waitFor();
      // An input with a long path beside the input panel's buttons.
      const folder = join(videos, 'a-rather-long-folder-name-for-the-season-two-final-cut-input');
      mkdirSync(folder, { recursive: true });
      const input = join(folder, 'season-two-episode-one-final-cut.mp4');
      makeClip(input, 1);
      await scriptDialogs(road.backend, [input]);
      await page.getByTestId('input-picker').click();
      await page.getByTestId('input-path').waitFor({ timeout: 15000 });
      await check('addtask');
      await page.getByRole('button', { name: 'Switch project' }).click();
      await page.getByRole('menuitem', { name: /season-two-final-cut/ }).waitFor();
      await check('project-menu');
      assert.deepEqual(await outsideMenu(page), [], 'project menu: parts outside the menu');
      await page.keyboard.press('Escape');
      await showQueue(page);
      await check('queue');
      await page.getByRole('button', { name: 'Start Processing' }).click();
      await page.getByTestId('processing-running').waitFor({ timeout: 30000 });
      await check('processing');
      await page.getByTestId('processing-running').getByRole('button', { name: 'Stop' }).click();
      await page.getByRole('dialog').getByRole('button', { name: 'Stop' }).click();
      await page.getByTestId('queue-page').waitFor({ timeout: 30000 });

      // Every other page, as the sidebar and the shortcuts open them.
      const pages = [
        ['models', () => page.keyboard.press('Control+3'), 'page-models'],
        ['terminal', () => page.keyboard.press('Control+5'), 'page-terminal'],
        ['hub', () => page.keyboard.press('Control+6'), 'page-hub'],
        ['dependencies', () => page.keyboard.press('Control+7'), 'page-dependencies'],
        ['settings', () => page.keyboard.press('Control+,'), 'page-settings'],
        ['videoeditor', () => page.getByRole('button', { name: 'Video Editor Studio' }).click(), 'page-videoeditor'],
        ['nodeeditor', () => page.getByRole('button', { name: 'Node Editor' }).click(), 'page-nodeeditor'],
      ];
      for (const [name, open, testId] of pages) {
        await open();
        await page.getByTestId(testId).waitFor({ timeout: 15000 });
        await check(name);
      }
      assert.deepEqual(problems, []);
      await context.close();
    });
  }
});
