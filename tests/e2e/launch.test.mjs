// The launch flow and the working window in headless Chromium against the real back end: the
// welcome page, entering the main page, reloads, tab shortcuts, project files through scripted
// dialogs, toasts and the stop round trip.
import { after, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { openApp, scriptDialogs, waitForSettled } from './harness.mjs';
import { backendSession } from './session.mjs';

const EMPTY_STATE = 'Projects you open will appear here for quick access.';
// A page load that goes through to the welcome page can take long on a busy machine (two cores, three
// test files at once): the bound names a page that never shows, not a slow one.
const WELCOME_SHOWS = 45000;

const session = backendSession();

const pathOf = (page) => new URL(page.url()).pathname;

async function waitForTab(page, tab) {
  await page.locator(`[data-testid="main-frame"][data-tab="${tab}"]`).waitFor({ timeout: 10000 });
}

// Console lines that report a refused policy or a failing page.
const problems = (messages) =>
  messages.filter((m) => /Content Security Policy|Refused to|Uncaught|ErrorBoundary/.test(m));

describe('launch flow', () => {
  test('a fresh start reaches the welcome page empty state; "Continue without project" opens Add Task; a reload returns to the welcome page', async () => {
    const { page, context, messages } = await openApp(session.browser, session.backend, '/App.html', { enterMain: false });
    await page.getByText(EMPTY_STATE).waitFor({ timeout: WELCOME_SHOWS });
    assert.equal(pathOf(page), '/index.html');
    assert.equal(await page.title(), 'Get Started with Tavro');

    await page.getByRole('button', { name: /Continue without project/ }).click();
    await waitForTab(page, 'addtask');
    assert.equal(pathOf(page), '/App.html');
    assert.equal(await page.title(), 'tavro');
    await page.getByTestId('page-addtask').waitFor();
    await page.getByTestId('backend-status').filter({ hasText: 'Back end connected' }).waitFor({ timeout: 10000 });
    assert.equal(await page.evaluate(() => sessionStorage.getItem('tavro-launch-intent')), null);

    await page.reload();
    await page.getByText(EMPTY_STATE).waitFor({ timeout: WELCOME_SHOWS });
    assert.equal(pathOf(page), '/index.html');
    assert.deepEqual(problems(messages), []);
    await context.close();
  });

  test('an intent with a trailing blank does not admit the main page', async () => {
    const context = await session.browser.newContext();
    await context.addInitScript({ content: "sessionStorage.setItem('tavro-launch-intent', 'enter-main ')" });
    const { page } = await openApp(session.browser, session.backend, '/App.html', { enterMain: false, context });
    await page.getByText(EMPTY_STATE).waitFor({ timeout: WELCOME_SHOWS });
    assert.equal(pathOf(page), '/index.html');
    await context.close();
  });

  test('a created project opens the main page and comes first in the recent list; a cancelled dialog changes nothing', async () => {
    const { page, context } = await openApp(session.browser, session.backend, '/index.html', { enterMain: false });
    await page.getByText(EMPTY_STATE).waitFor({ timeout: WELCOME_SHOWS });

    await scriptDialogs(session.backend, [null]);
    await page.getByText('Create New Project').click();
    // The cancelled dialog's answer has been handled: the page stays where it is.
    await waitForSettled(page, 'create_project');
    assert.equal(pathOf(page), '/index.html');

    const project = join(session.backend.home, 'clip.tavro');
    await scriptDialogs(session.backend, [project]);
    await page.getByText('Create New Project').click();
    await waitForTab(page, 'addtask');
    assert.deepEqual(await page.evaluate(() => JSON.parse(localStorage.getItem('projects'))), [project]);
    assert.equal(await page.getByRole('button', { name: 'Switch project' }).innerText(), 'clip');

    // The switcher's create with a folder that does not exist fails: a danger toast, and the bar stays.
    await page.getByRole('button', { name: 'Switch project' }).click();
    await scriptDialogs(session.backend, [join(session.backend.home, 'no-such-folder', 'other.tavro')]);
    await page.getByRole('menuitem', { name: 'Create Project' }).click();
    await page.getByText('Failed to create project').waitFor({ timeout: 10000 });
    assert.equal(pathOf(page), '/App.html');

    // A reload lands on the welcome page, which lists the project.
    await page.reload();
    const recent = page.getByTestId('recent-projects');
    await recent.getByText('clip', { exact: true }).waitFor({ timeout: 15000 });
    await recent.getByText('clip', { exact: true }).click();
    await waitForTab(page, 'addtask');

    // Switching to another project saves this one and goes through the welcome page, which lists the new one first.
    const other = join(session.backend.home, 'other.tavro');
    writeFileSync(other, '{}');
    await page.keyboard.press('Control+4');
    await waitForTab(page, 'queue');
    await page.getByRole('button', { name: 'Switch project' }).click();
    await scriptDialogs(session.backend, [other]);
    await page.getByRole('menuitem', { name: 'Open Project' }).click();
    await recent.getByText('other', { exact: true }).waitFor({ timeout: 15000 });
    assert.equal(pathOf(page), '/index.html');
    assert.deepEqual(await page.evaluate(() => JSON.parse(localStorage.getItem('projects'))), [other, project]);
    const saved = await page.evaluate(() => JSON.parse(localStorage.getItem('tavro-projects-data')));
    assert.equal(saved[project].pageStates.currentTab, 'queue');
    await recent.getByText('other', { exact: true }).click();
    await page.getByRole('button', { name: 'Switch project' }).filter({ hasText: 'other' }).waitFor({ timeout: 10000 });
    await context.close();
  });
});

describe('working window', () => {
  // One page for the window's checks: each starts from the Add Task tab, where the one before
  // left it.
  let shared = null;
  const workingPage = async () => {
    shared ??= await openApp(session.browser, session.backend);
    await waitForTab(shared.page, 'addtask');
    return shared;
  };
  after(() => shared?.context.close());

  test('the shortcuts switch tabs and the terminal shows the back end log', async () => {
    const { page, messages } = await workingPage();
    await page.keyboard.press('Control+4');
    await waitForTab(page, 'queue');
    // Every tab the frame shows from here on, in order.
    await page.evaluate(() => {
      window.__e2eTabs = [];
      new MutationObserver((changes) => {
        for (const change of changes) window.__e2eTabs.push(change.target.getAttribute('data-tab'));
      }).observe(document.body, { subtree: true, attributes: true, attributeFilter: ['data-tab'] });
    });
    await page.keyboard.press('Control+Shift+1');
    await page.keyboard.press('Control+,');
    await waitForTab(page, 'settings');
    // The shortcut with Shift switched nothing: the only change is the one to settings that followed it.
    assert.deepEqual(await page.evaluate(() => window.__e2eTabs), ['settings']);
    await page.keyboard.press('Control+5');
    await waitForTab(page, 'terminal');

    await page.evaluate(() => window.__TAVRO_SHELL__.event.emit('ffmpeg-log', 'frame=12 fps=24.0 from the back end'));
    await page.getByTestId('event-log').getByText('frame=12 fps=24.0 from the back end').waitFor({ timeout: 10000 });

    await page.keyboard.press('Control+1');
    await waitForTab(page, 'addtask');
    assert.equal(await page.evaluate(() => JSON.parse(localStorage.getItem('tavro-navigation')).currentTab), 'addtask');
    assert.deepEqual(problems(messages), []);
  });

  test('the command palette switches tabs', async () => {
    const { page } = await workingPage();
    await page.keyboard.press('Control+k');
    await page.getByPlaceholder('Search').fill('marketplace');
    await page.getByRole('button', { name: /Hub/ }).click();
    await waitForTab(page, 'hub');
    await page.getByTestId('page-hub').waitFor();
    await page.keyboard.press('Control+1');
  });

  test('a "stop-queue-processing" emitted from the page comes back as "queue-processing-stopped"', async () => {
    const { page } = await workingPage();
    const answer = await page.evaluate(async () => {
      const shell = window.__TAVRO_SHELL__;
      let listening;
      const heard = new Promise((resolve) => {
        listening = shell.event.listen('queue-processing-stopped', (e) => resolve(e.payload));
      });
      await listening;
      await shell.event.emit('stop-queue-processing');
      return heard;
    });
    assert.equal(typeof answer, 'string');
  });
});
