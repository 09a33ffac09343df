// The Models page against the real back end: custom models are imported (the runtime's probe
// script runs for real on tiny ONNX graphs built here), reclassified and removed; marketplace
// models are downloaded from the loopback HTTPS host, cancelled mid-transfer and removed.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readdirSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { openApp, scriptDialogs, userFolder } from './harness.mjs';
import { backendSession } from './session.mjs';
import { until } from './until.mjs';

const FIXTURES = new URL('../fixtures/models/', import.meta.url).pathname;

const session = backendSession({
  work: 'models-page',
  https: true,
  // The runtime's probe scripts, and Debian's Python as the runtime's interpreter.
  prepare: (work) => {
    mkdirSync(join(work, 'src', 'inference', 'utils'), { recursive: true });
    for (const script of ['onnx_import_probe.py', 'onnx_scale_probe.py', 'onnx_model_facts.py']) {
      copyFileSync(join(FIXTURES, script), join(work, 'src', 'inference', 'utils', script));
    }
    mkdirSync(join(work, 'src', 'external'), { recursive: true });
    symlinkSync('/usr', join(work, 'src', 'external', 'python'));
  },
});

async function openModels(extraInit) {
  const context = await session.browser.newContext();
  if (extraInit) await context.addInitScript({ content: extraInit });
  const { page, messages } = await openApp(session.browser, session.backend, '/App.html', { context });
  await page.locator('[data-testid="main-frame"]').waitFor({ timeout: 15000 });
  await page.getByRole('button', { name: 'Models', exact: true }).click();
  await page.getByTestId('page-models').waitFor({ timeout: 15000 });
  return { page, context, messages };
}

describe('custom models', () => {
  test('a tiny ONNX graph is probed, imported, reclassified and removed; a broken one cannot be imported', async () => {
    const tiny = join(userFolder(session.backend, 'Downloads'), 'tiny-2x.onnx');
    execFileSync('/usr/bin/python3', [join(FIXTURES, 'make_tiny_onnx.py'), tiny, '2']);
    const broken = join(userFolder(session.backend, 'Downloads'), 'broken.onnx');
    writeFileSync(broken, 'not a graph');

    const { page, context, messages } = await openModels();
    await page.getByText('Custom Models (0)').click();
    const tab = page.getByTestId('custom-models');
    await tab.getByText('No custom models').waitFor();

    await tab.getByRole('button', { name: 'Upload Model' }).first().click();
    const dialog = page.getByRole('dialog', { name: 'Import Custom Model' });
    await scriptDialogs(session.backend, [broken]);
    await dialog.getByRole('button', { name: 'Choose file…' }).click();
    await dialog.getByText('ONNX parse failed').waitFor({ timeout: 30000 });
    assert.equal(await dialog.getByRole('button', { name: 'Import model' }).isDisabled(), true);

    await scriptDialogs(session.backend, [tiny]);
    await dialog.getByRole('button', { name: 'Choose file…' }).click();
    await dialog.getByText('ONNX graph readable').waitFor({ timeout: 30000 });
    await dialog.getByText('Inferred scales: 2x').waitFor();
    await dialog.getByLabel('Operation').selectOption('upscaling');
    await dialog.getByLabel('Algorithm').selectOption('esrgan');
    await dialog.getByRole('button', { name: 'Import model' }).click();

    const card = page.getByTestId('custom-model-tiny-2x.onnx');
    await card.waitFor({ timeout: 15000 });
    await card.getByText('esrgan', { exact: true }).waitFor();
    await card.getByText('upscaling', { exact: true }).waitFor();
    await page.getByText('Custom Models (1)').waitFor();

    await card.getByRole('button', { name: 'Edit Class' }).click();
    const classify = page.getByRole('dialog', { name: 'Classify tiny-2x.onnx' });
    await classify.getByLabel('Operation').selectOption('restoration');
    await classify.getByLabel('Algorithm').selectOption('fmnet');
    await classify.getByRole('button', { name: 'Save Classification' }).click();
    await card.getByText('fmnet', { exact: true }).waitFor({ timeout: 15000 });
    await card.getByText('restoration', { exact: true }).waitFor();

    await card.getByRole('button', { name: 'Remove' }).click();
    await tab.getByText('No custom models').waitFor({ timeout: 15000 });
    assert.deepEqual(messages.filter((m) => /Uncaught|ErrorBoundary/.test(m)), []);
    await context.close();
  });
});

describe('custom model classes', () => {
  test('a restoration upload offers and preselects only the engines and backends this machine runs', async () => {
    const { page, context } = await openModels();
    const hardware = await page.evaluate(() => window.__TAVRO_SHELL_INTERNALS__.invoke('get_hardware_info'));
    const nvidia = (hardware?.gpu ?? []).some((gpu) => /NVIDIA/i.test(gpu.vendor));
    await page.getByText('Custom Models (0)').click();
    await page.getByTestId('custom-models').getByRole('button', { name: 'Upload Model' }).first().click();
    const dialog = page.getByRole('dialog', { name: 'Import Custom Model' });
    await dialog.getByLabel('Operation').selectOption('restoration');
    const engine = dialog.getByLabel('Algorithm');
    const engines = await engine.locator('option').evaluateAll((options) => options.map((o) => o.value));
    // This Linux build is not Windows: nothing DirectML; without an NVIDIA GPU nothing TensorRT either.
    assert.deepEqual(engines.filter((value) => /dml/.test(value)), [], engines.join(', '));
    if (!nvidia) assert.deepEqual(engines, ['fmnet', 'deepdeband', 'anime-video-ncnn']);
    assert.equal(await engine.inputValue(), engines[0]);
    const backends = await dialog.getByRole('switch').evaluateAll((boxes) => boxes.map((b) => b.labels?.[0]?.textContent ?? ''));
    assert.ok(backends.length > 0);
    assert.deepEqual(backends.filter((text) => /DirectML|CoreML/.test(text)), [], backends.join(', '));
    await context.close();
  });
});

describe('marketplace', () => {
  const marketplace = () => join(session.backend.home, 'data', 'com.tavro.app', 'marketplace-models');

  // The rows (or cards) drawn now, in page order: [id, name] each.
  const drawnModels = (page, prefix) =>
    page.evaluate((prefix) => [...document.querySelectorAll(`[data-testid^="${prefix}"]`)].map((el) => [el.dataset.testid.slice(prefix.length), el.querySelector('p, span')?.textContent ?? '']), prefix);

  // Scrolls the page from its top to its end a view at a time and answers every model drawn on the
  // way, with the most drawn at one time.
  async function scrollThrough(page, prefix) {
    const seen = new Map();
    let most = 0;
    await page.evaluate(() => (document.querySelector('.tavro-page-area').scrollTop = 0));
    for (;;) {
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
      const drawn = await drawnModels(page, prefix);
      most = Math.max(most, drawn.length);
      for (const [id, name] of drawn) seen.set(id, name);
      const atEnd = await page.evaluate(() => {
        const area = document.querySelector('.tavro-page-area');
        if (area.scrollTop + area.clientHeight >= area.scrollHeight - 1) return true;
        area.scrollTop += Math.round(area.clientHeight * 0.8);
        return false;
      });
      if (atEnd) return { seen, most };
    }
  }

  test('every built-in model is shown by scrolling, in the table and as cards, and found by its name', async () => {
    const { page, context, messages } = await openModels();
    const tabs = page.getByTestId('page-models').locator('.mantine-SegmentedControl-root').first().locator('label');
    assert.deepEqual(await tabs.allInnerTexts(), ['All (94)', 'Upscaling', 'VFI', 'Restore', 'Scene']);
    await page.getByText('94 models', { exact: true }).waitFor();
    assert.match(await page.getByTestId('figure-Available').innerText(), /^Available\s+94$/);
    await page.getByTestId('marketplace-table').locator('[data-testid^="marketplace-row-"]').first().waitFor();

    // The table draws the rows in view, and the whole list as it scrolls, first to last in name order.
    const table = await scrollThrough(page, 'marketplace-row-');
    assert.equal(table.seen.size, 94);
    assert.ok(table.most < 94, `${table.most} rows drawn at once`);
    const names = [...table.seen.values()];
    assert.deepEqual(names, [...names].sort((a, b) => a.localeCompare(b)));
    await page.getByRole('button', { name: 'Card view' }).click();
    await page.locator('[data-testid^="marketplace-card-"]').first().waitFor();
    const cards = await scrollThrough(page, 'marketplace-card-');
    assert.deepEqual([...cards.seen.keys()], [...table.seen.keys()]);
    assert.ok(cards.most < 94, `${cards.most} cards drawn at once`);
    await page.getByRole('button', { name: 'Table view' }).click();

    // Each model, searched for by its name, is listed; the first and the last open their details.
    const search = page.getByPlaceholder('Search models...');
    const all = [...table.seen];
    for (const [id, name] of all) {
      await search.fill(name);
      await page.getByTestId(`marketplace-row-${id}`).waitFor();
    }
    for (const [id, name] of [all[0], all.at(-1)]) {
      await search.fill(name);
      await page.getByTestId(`marketplace-row-${id}`).click();
      const dialog = page.getByRole('dialog', { name });
      await dialog.getByText('Download Variants').waitFor();
      await dialog.getByRole('button', { name: 'Close' }).click();
      await dialog.waitFor({ state: 'hidden' });
    }
    await search.fill('');

    // Each category lists its models, and a model's details name its files.
    const cases = [
      ['Upscaling', 61, 'cugan-4x-nodenoise', 'CUGAN 4x No Denoise', 'up4x-latest-no-denoise.onnx'],
      ['VFI', 12, 'rife-v4.26-heavy', 'RIFE v4.26 Heavy', 'rife_v4.26_heavy_fp16.onnx'],
      ['Restore', 11, 'dpir-deblock-gray', 'DPIR Deblock (Grayscale)', 'drunet_deblocking_grayscale.onnx'],
      ['Scene', 10, 'sc-lpips-vgg', 'LPIPS VGG Scene Detection', 'sc_lpips_vgg_fp16.onnx'],
    ];
    for (const [tab, count, id, name, file] of cases) {
      await tabs.getByText(tab, { exact: true }).click();
      await page.getByText(`${count} models`, { exact: true }).waitFor();
      assert.equal((await scrollThrough(page, 'marketplace-row-')).seen.size, count);
      await search.fill(name);
      await page.getByTestId(`marketplace-row-${id}`).click();
      const dialog = page.getByRole('dialog', { name });
      await dialog.getByText(file, { exact: false }).waitFor();
      await dialog.getByRole('button', { name: 'Close' }).click();
      await dialog.waitFor({ state: 'hidden' });
      await search.fill('');
    }
    assert.deepEqual(messages.filter((m) => /Uncaught|ErrorBoundary/.test(m)), []);
    await context.close();
  });

  test('a model downloads over https from its release, a slow download is cancelled, and an installed model is removed', async () => {
    session.host.putFile('release/vfss.onnx', Buffer.alloc(300000, 7));
    session.host.putFile('release/drunet_color.onnx', Buffer.alloc(4 * 1024 * 1024, 3));
    await session.host.setRules({ '/release/drunet_color.onnx': { chunked: true, chunkSize: 65536, chunkDelayMs: 150 } });
    const base = JSON.stringify(session.host.url('/release'));
    const { page, context, messages } = await openModels(`localStorage.setItem('tavro-model-release-base', ${base});`);
    const search = page.getByPlaceholder('Search models...');

    await search.fill('VFSS');
    const vfss = page.getByTestId('marketplace-row-vfss');
    await vfss.getByRole('button', { name: 'Download' }).click();
    await vfss.getByTestId('status').getByText('Installed').waitFor({ timeout: 30000 });
    assert.deepEqual(readdirSync(marketplace()), ['vfss.onnx']);

    await search.fill('DPIR');
    const dpir = page.getByTestId('marketplace-row-dpir-denoise-color');
    await dpir.getByRole('button', { name: 'Download' }).click();
    await dpir.getByRole('button', { name: 'Cancel' }).click({ timeout: 30000 });
    await dpir.getByRole('button', { name: 'Download' }).waitFor({ timeout: 30000 });
    await dpir.getByTestId('status').getByText('Available').waitFor();
    // Neither the file nor its partial download is left once the cancelled download has ended.
    await until('the partial download to be gone', () => readdirSync(marketplace()).length <= 1, 10000).catch(() => {});
    assert.deepEqual(readdirSync(marketplace()), ['vfss.onnx']);

    // The card view shows the same state and acts the same; a click on a card opens its details.
    await search.fill('VFSS');
    await page.getByRole('button', { name: 'Card view' }).click();
    const card = page.getByTestId('marketplace-card-vfss');
    await card.getByText('Installed').waitFor();
    await card.getByText('VFSS', { exact: true }).click();
    const details = page.getByRole('dialog', { name: 'VFSS' });
    await details.getByRole('button', { name: 'Close' }).click();
    // Gone, overlay and all, before the card is used again: a dialog that stays open fails here.
    await details.waitFor({ state: 'hidden', timeout: 10000 });
    await card.getByRole('button', { name: 'Remove' }).click();
    await card.getByRole('button', { name: 'Download' }).waitFor({ timeout: 15000 });
    assert.equal(existsSync(join(marketplace(), 'vfss.onnx')), false);
    await page.getByRole('button', { name: 'Table view' }).click();
    await vfss.getByTestId('status').getByText('Available').waitFor();
    assert.deepEqual(messages.filter((m) => /Uncaught|ErrorBoundary/.test(m)), []);
    await context.close();
  });

  test('a failed download says why in the list and on its card, beside Retry', async () => {
    await session.host.setRules({ '/release/vfss.onnx': { status: 404 } });
    const base = JSON.stringify(session.host.url('/release'));
    const { page, context } = await openModels(`localStorage.setItem('tavro-model-release-base', ${base});`);
    try {
      await page.getByPlaceholder('Search models...').fill('VFSS');
      const vfss = page.getByTestId('marketplace-row-vfss');
      await vfss.getByRole('button', { name: 'Download' }).click();
      await vfss.getByRole('button', { name: 'Retry' }).waitFor({ timeout: 30000 });
      const reason = vfss.getByTestId('status').getByTestId('download-failure');
      const said = await reason.textContent();
      assert.match(said, /404/, said);
      assert.equal(await page.getByTestId('marketplace-row-vfss').getByTestId('status').getByText('Failed', { exact: true }).count(), 1);
      await page.getByRole('button', { name: 'Card view' }).click();
      assert.equal(await page.getByTestId('marketplace-card-vfss').getByTestId('download-failure').textContent(), said);
    } finally {
      await session.host.setRules({});
      await context.close();
    }
  });
});
