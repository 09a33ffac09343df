// The Add Task, Queue and Processing pages at the default 1440x900 window and at 1280x720: no
// horizontal scrollbar and no visible element reaching outside the window. Screenshots are kept
// under the test's output folder for a look.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { interpolationItem, makeClip, openWithQueue, roadSession, showQueue } from './road.mjs';

const session = roadSession();
const SHOTS = process.env.TAVRO_E2E_SHOTS ?? join(process.cwd(), 'layout-shots');
mkdirSync(SHOTS, { recursive: true });

// Visible elements cut off at the window's edge or at an ancestor that hides its overflow, and the
// elements that scroll sideways (the page itself or a container with a horizontal scrollbar).
async function overflow(page) {
  return page.evaluate(() => {
    const width = document.documentElement.clientWidth;
    const label = (el) => `${el.tagName.toLowerCase()}.${String(el.className).split(' ')[0].slice(0, 30)} [${(el.getAttribute('aria-label') ?? el.textContent ?? '').trim().slice(0, 30)}]`;
    const scrolling = [];
    for (const el of [document.documentElement, document.body, ...document.querySelectorAll('body *')]) {
      const style = getComputedStyle(el);
      const scrollsX = el === document.documentElement || el === document.body || /(auto|scroll)/.test(style.overflowX);
      if (scrollsX && el.scrollWidth > el.clientWidth + 1 && el.clientWidth > 0) scrolling.push(`${label(el)} ${el.scrollWidth}>${el.clientWidth}`);
    }
    const outside = [];
    // What the user sees: text, pictures and controls (boxes around them may overhang by design).
    const seen = (el) =>
      ['svg', 'img', 'input', 'button', 'textarea', 'select', 'canvas'].includes(el.tagName.toLowerCase()) ||
      [...el.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && n.textContent.trim() !== '');
    for (const el of document.querySelectorAll('body *')) {
      const r = el.getBoundingClientRect();
      if (r.width === 0 || r.height === 0 || getComputedStyle(el).visibility === 'hidden' || !seen(el)) continue;
      if (el.closest('svg') && el.tagName.toLowerCase() !== 'svg') continue;
      let right = width;
      let left = 0;
      for (let p = el.parentElement; p && p !== document.body; p = p.parentElement) {
        const style = getComputedStyle(p);
        if (/(hidden|clip)/.test(style.overflowX)) {
          const box = p.getBoundingClientRect();
          right = Math.min(right, box.right);
          left = Math.max(left, box.left);
          break;
        }
        if (/(auto|scroll)/.test(style.overflowX)) break;
      }
      if (r.right > right + 1 || r.left < left - 1) outside.push(`${label(el)} ${Math.round(r.left)}..${Math.round(r.right)} in ${Math.round(left)}..${Math.round(right)}`);
    }
    return { scrolling: scrolling.slice(0, 10), outside: outside.slice(0, 10) };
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
      const clip = join(road.work, 'clip.mp4');
      makeClip(clip, 4);
      road.rifeScript({ width: 64, height: 36, fps: '50/1', frames_per_input_second: 50, frame_delay_ms: 60 });
      const { page, context } = await openWithQueue(browser, road.backend, [interpolationItem('job-e2e-layout', clip, join(road.work, 'out'), { duration: 4 })], { viewport, beforeLoad: openProject });
      const check = async (name) => {
        await page.waitForTimeout(300);
        await page.screenshot({ path: join(SHOTS, `${name}-${viewport.width}x${viewport.height}.png`) });
        const found = await overflow(page);
        assert.deepEqual(found.scrolling, [], `${name}: horizontal scrollbar`);
        assert.deepEqual(found.outside, [], `${name}: elements outside the window`);
      };
      await page.keyboard.press('Control+1');
      await page.getByTestId('page-addtask').waitFor();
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
      await context.close();
    });
  }
});
