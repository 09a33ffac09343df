// The main page's start screens (sign-in, the first-run set-up) are styled by the style sheets the
// page loads with its first screen; the rest of the UI kit's styles arrive after the first paint.
// Every kit class on those screens must have its rules in the sheets the page's document links,
// or the screen shows unstyled until the rest arrives (or for good, when it cannot load).
import assert from 'node:assert/strict';
import { after, describe, test } from 'node:test';
import { openApp, sharedBrowser, startBackend } from './harness.mjs';

const perFile = sharedBrowser();

// The kit classes in the page that no rule of the document's own style sheets names.
async function unstyledKitClasses(page, backend) {
  const html = await (await fetch(`${backend.origin}/App.html?token=${backend.token}`)).text();
  const linked = [...html.matchAll(/<link[^>]*rel="stylesheet"[^>]*href="\.\/([^"]+)"/g)].map((m) => m[1]);
  assert.ok(linked.length > 0, 'the main page links no style sheets');
  return page.evaluate((hrefs) => {
    const selectors = [];
    const walk = (rules) => {
      for (const rule of rules) {
        if (rule.selectorText) selectors.push(rule.selectorText);
        if (rule.cssRules) walk(rule.cssRules);
      }
    };
    for (const sheet of document.styleSheets) if (sheet.href && hrefs.some((h) => sheet.href.split('?')[0].endsWith(h))) walk(sheet.cssRules);
    const named = new Set(selectors.join(' ').match(/\.m_[0-9a-f]+/g) ?? []);
    const used = new Set();
    for (const el of document.querySelectorAll('[class]')) for (const c of el.classList) if (/^m_[0-9a-f]+$/.test(c)) used.add(c);
    return [...used].filter((c) => !named.has(`.${c}`)).map((c) => `${c} on ${document.querySelector(`.${c}`).tagName.toLowerCase()}`);
  }, linked);
}

describe('start screen styles', () => {
  let backend;
  after(async () => {
    await perFile.closeContexts();
    await backend?.stop();
  });

  test('the set-up screen and the sign-in screen, idle and waiting, need no style sheet loaded later', async () => {
    backend = await startBackend();
    const screens = [];
    // A new installation's set-up screen (the session is signed in).
    {
      const { page, context } = await openApp(perFile.browser, backend, '/App.html', { freshRuntime: true });
      await page.getByTestId('external-bundle-setup').waitFor({ timeout: 30000 });
      await page.getByText('Core Runtime').first().waitFor({ timeout: 30000 });
      screens.push(['set-up', await unstyledKitClasses(page, backend)]);
      await context.close();
    }
    // The sign-in screen, then the same screen while a sign-in waits or after it failed.
    {
      const { page, context } = await openApp(perFile.browser, backend, '/App.html', { signedIn: false });
      await page.getByTestId('auth-gate-welcome').waitFor({ timeout: 30000 });
      screens.push(['sign-in', await unstyledKitClasses(page, backend)]);
      await page.getByRole('button', { name: 'Sign in with GitHub' }).click();
      await page.locator('[data-testid="auth-gate-waiting"], [data-testid="auth-gate-error"]').first().waitFor({ timeout: 15000 });
      screens.push(['sign-in, after the click', await unstyledKitClasses(page, backend)]);
      await context.close();
    }
    assert.deepEqual(screens, screens.map(([name]) => [name, []]));
  });
});
