// A node card's settings as a user changes them: a number typed into a field (reached by the
// keyboard) and checked against its range when left, a field's step button clicked, a slider moved
// with its keys; each change is shown on the card and stored with the graph.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { openApp } from './harness.mjs';
import { backendSession } from './session.mjs';

const STATE_KEY = 'tavro-node-editor-state-v1';

const session = backendSession({ work: 'settings' });

const GRAPH = {
  nodes: [
    { id: 'input-10', type: 'input', position: { x: 0, y: 40 }, data: { config: {} } },
    { id: 'line_darken-11', type: 'line_darken', position: { x: 300, y: 40 }, data: { config: {} } },
    { id: 'sharpening-12', type: 'sharpening', position: { x: 600, y: 40 }, data: { config: {} } },
    { id: 'output-13', type: 'output', position: { x: 900, y: 40 }, data: { config: { codec: 'x264', container: 'mp4', audioMode: 'copy' } } },
  ],
  edges: [
    { id: 'e-0', source: 'input-10', target: 'line_darken-11', sourceHandle: null, targetHandle: null },
    { id: 'e-1', source: 'line_darken-11', target: 'sharpening-12', sourceHandle: null, targetHandle: null },
    { id: 'e-2', source: 'sharpening-12', target: 'output-13', sourceHandle: null, targetHandle: null },
  ],
  showPalette: false,
  viewport: { x: 60, y: 60, zoom: 1 },
};

/** Waits until the stored graph's node `id` holds `expected` among its settings. */
async function storedConfig(page, id, expected) {
  await page
    .waitForFunction(
      ({ key, id, expected }) => {
        const config = JSON.parse(localStorage.getItem(key) ?? '{}').nodes?.find((node) => node.id === id)?.data?.config ?? {};
        return Object.entries(expected).every(([name, value]) => config[name] === value);
      },
      { key: STATE_KEY, id, expected },
      { timeout: 10000 },
    )
    .catch(() => {});
  const stored = await page.evaluate(({ key, id }) => JSON.parse(localStorage.getItem(key) ?? '{}').nodes?.find((node) => node.id === id)?.data?.config ?? {}, { key: STATE_KEY, id });
  return Object.fromEntries(Object.keys(expected).map((name) => [name, stored[name]]));
}

describe('node editor settings', () => {
  test('number fields and sliders change the node: typed, stepped and moved with keys', async () => {
    const context = await session.browser.newContext({ viewport: { width: 1440, height: 900 } });
    await context.addInitScript({ content: `if (!sessionStorage.getItem('settings-state')) { sessionStorage.setItem('settings-state', '1'); localStorage.setItem('${STATE_KEY}', ${JSON.stringify(JSON.stringify(GRAPH))}); }` });
    const { page } = await openApp(session.browser, session.backend, '/App.html', { context });
    await page.locator('[data-testid="main-frame"]').waitFor({ timeout: 30000 });
    await page.getByRole('button', { name: 'Node Editor' }).click();
    const darken = page.getByTestId('node-line_darken');
    await darken.waitFor({ timeout: 15000 });

    // Typed, then left: a value past the range is brought back to its end.
    const cap = darken.getByLabel('Luma Cap');
    assert.equal(await cap.inputValue(), '191');
    await cap.fill('300');
    await cap.press('Tab');
    assert.equal(await cap.inputValue(), '255');

    // The step button above a field adds one step.
    const thinning = darken.locator('.mantine-NumberInput-root', { hasText: 'Thinning' });
    await thinning.locator('[data-direction="up"]').click();
    assert.equal(await thinning.locator('input').inputValue(), '1');

    // The slider's thumb, reached by the keyboard, moves by one step per key.
    const sharpening = page.getByTestId('node-sharpening');
    const thumb = sharpening.getByRole('slider');
    await thumb.focus();
    await thumb.press('ArrowRight');
    await sharpening.getByText('Sharpness: 0.55').waitFor({ timeout: 5000 });

    assert.deepEqual(await storedConfig(page, 'line_darken-11', { line_darken_cap: 255, line_darken_thinning: 1 }), { line_darken_cap: 255, line_darken_thinning: 1 });
    assert.deepEqual(await storedConfig(page, 'sharpening-12', { sharpness: 0.55 }), { sharpness: 0.55 });
    await context.close();
  });
});
