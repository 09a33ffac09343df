// The hub page against the real back end: the catalog (the backend database's hub functions) is
// answered in the page, plug-in packages come from the loopback HTTPS host. The page browses and
// filters the listings, opens a store page with its README, installs an effect plug-in from its
// pinned package and a pipeline preset together with the plug-in it needs (each after the user saw
// and accepted what is installed), opens the installed preset, and publishes a local plug-in.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { followCommands, openApp, sharedBrowser, startBackend } from './harness.mjs';
import { startHttpsHost } from '../support/https_host.mjs';
import { fakeHubDatabase } from './fakeHubDatabase.mjs';
import { DATABASE } from './userDatabase.mjs';

// One browser for the file; each test opens its own contexts against a back end of its own.
const perFile = sharedBrowser();

const SHOTS = new URL('./hub-shots/', import.meta.url).pathname;

const SHARPEN_PACKAGE = JSON.stringify({
  manifest: {
    id: 'e2e-sharpen', name: 'Crisp Sharpen', version: '1.0.0', kind: 'effect', description: 'Sharpens edges.',
    entry_script: 'sharpen.py', requirements: [], parameters: [{ id: 'amount', type: 'float', label: 'Amount', min: 0, max: 2, default: 1 }],
  },
  files: { 'sharpen.py': 'def process(frame, params):\n    return frame\n', 'README.md': '# Crisp Sharpen\n' },
});

const GRAIN_PAYLOAD = {
  manifest: { id: 'e2e-grain', name: 'Film Grain', version: '2.1.0', kind: 'effect', author: 'Grain Co', entry_script: 'grain.py', requirements: [] },
  files: { 'grain.py': 'def process(frame, params):\n    return frame\n', 'README.md': '# Film Grain\nAdds grain.' },
};

const FILM_LOOK = {
  id: 'film-look', name: 'Film Look', description: 'Grain on top of the picture.', author: 'Preset Guild', version: '1.0.0',
  tags: ['look'], category: 'color',
  steps: [{ id: 's1', type: 'custom', customPluginId: 'e2e-grain', customPluginKind: 'effect' }, { id: 's2', type: 'upscale', engine: 'realesrgan' }],
  encoderSettings: { codec: 'x265', container: 'mkv', audioMode: 'copy' },
  requiredPlugins: [], requiredEffects: ['e2e-grain'], requiredModels: [],
};

const README = [
  '## Install & Run',
  '',
  'Drop it in a pipeline. <script>window.__hubReadmeRan = true</script>',
  '',
  '```bash',
  'tavro run --effect e2e-sharpen',
  '```',
  '',
  '[docs](./docs/usage.md) and [bad link](javascript:alert(1))',
].join('\n');

function catalogRecords(host, digest) {
  const listing = (id, slug, kind, title, summary, tags, extra = {}) => ({
    _id: id, slug, kind, title, summary, tags, status: 'published', latestVersion: '1.0.0', installCount: 3, ratingAverage: 4.25,
    metadata: {}, ...extra,
  });
  return {
    listings: [
      listing('l-sharpen', 'e2e-sharpen', 'effect', 'Crisp Sharpen', 'Edge-aware sharpening for soft footage.', ['sharpen', 'detail'], {
        publisher: 'Crisp Labs',
        metadata: { readmeMarkdown: README, longDescription: 'Sharpens edges without halos.', source: { provider: 'github', repoUrl: 'https://github.com/crisp/sharpen' } },
      }),
      listing('l-grain', 'film-grain', 'effect', 'Film Grain', 'Organic grain.', ['grain'], { latestVersion: '2.1.0', metadata: { effectId: 'e2e-grain' } }),
      listing('l-film', 'film-look', 'pipeline', 'Film Look', 'A filmic pipeline.', ['look']),
      listing('l-turbo', 'turbo', 'engine', 'Turbo Engine', 'Fast inference engine.', ['engine']),
      listing('l-model', 'x-model', 'model', 'Model X', 'A large model.', ['upscaler']),
    ],
    versions: {
      'l-sharpen': [{ _id: 'v1', listingId: 'l-sharpen', version: '1.0.0', artifactUrl: host.url('/packages/sharpen-1.0.0.json'), checksumSha256: digest }],
      'l-grain': [{ _id: 'v2', listingId: 'l-grain', version: '2.1.0', manifest: GRAIN_PAYLOAD }],
      'l-film': [{ _id: 'v3', listingId: 'l-film', version: '1.0.0', manifest: FILM_LOOK }],
      'l-turbo': [],
      'l-model': [],
    },
  };
}

const sha256 = (text) => createHash('sha256').update(text).digest('hex');

test('the hub page browses, filters, shows a store page, installs a plug-in and a preset with its dependency, and publishes', async () => {
  mkdirSync(SHOTS, { recursive: true });
  const host = await startHttpsHost();
  let backend;
  try {
    host.putFile('packages/sharpen-1.0.0.json', SHARPEN_PACKAGE);
    const records = catalogRecords(host, sha256(SHARPEN_PACKAGE));
    backend = await startBackend({ TAVRO_CA_BUNDLE: host.caFile, TAVRO_GITHUB_API_URL: host.url(''), TAVRO_HUGGINGFACE_URL: host.url('') });
    const appData = join(backend.home, 'data', 'com.tavro.app', '.tavro');
    const context = await perFile.browser.newContext({ viewport: { width: 1440, height: 900 } });
    const { calls } = await fakeHubDatabase(context, { catalog: records });
    const { page, messages } = await openApp(perFile.browser, backend, '/App.html', { context });
    await page.locator('[data-testid="main-frame"]').waitFor({ timeout: 15000 });
    await page.keyboard.press('Control+6');
    const hub = page.getByTestId('page-hub');
    const cards = hub.locator('[data-testid^="hub-card-"]');
    await cards.first().waitFor({ timeout: 15000 });
    assert.equal(await cards.count(), 5);
    const listCall = calls.find((c) => c.name === 'hub:listListings' && c.args.status === 'published' && c.args.kind === 'all');
    assert.deepEqual(listCall.args, { status: 'published', kind: 'all', query: '', limit: 200 });
    const sharpenCard = hub.getByTestId('hub-card-e2e-sharpen');
    assert.match(await sharpenCard.innerText(), /Crisp Sharpen[\s\S]*effect[\s\S]*v1\.0\.0[\s\S]*3 installs[\s\S]*4\.3 rating/i);
    await page.screenshot({ path: join(SHOTS, 'hub-browse.png') });
    await page.setViewportSize({ width: 1280, height: 720 });
    await page.screenshot({ path: join(SHOTS, 'hub-browse-1280x720.png') });

    // The search filters on the page: title, summary or tags; the catalog is not asked again.
    const asked = calls.filter((c) => c.name === 'hub:listListings').length;
    await hub.getByPlaceholder('Search effects, engines, models, and pipelines...').fill('  UpScale ');
    await page.waitForFunction(() => document.querySelectorAll('[data-testid^="hub-card-"]').length === 1);
    assert.equal(await hub.getByTestId('hub-card-x-model').count(), 1);
    await hub.getByPlaceholder('Search effects, engines, models, and pipelines...').fill('nothing like this');
    await hub.getByText('No listings match your current filters.').waitFor();
    assert.equal(calls.filter((c) => c.name === 'hub:listListings').length, asked);
    await hub.getByPlaceholder('Search effects, engines, models, and pipelines...').fill('');

    // The kind filter asks the catalog again with that kind.
    await hub.getByText('Effects', { exact: true }).click();
    await page.waitForFunction(() => document.querySelectorAll('[data-testid^="hub-card-"]').length === 2);
    assert.ok(calls.some((c) => c.name === 'hub:listListings' && c.args.kind === 'effect' && c.args.limit === 200));

    // A model listing is not installed here.
    await hub.getByText('All', { exact: true }).click();
    await hub.getByTestId('hub-card-x-model').getByRole('button', { name: 'Install' }).click();
    await hub.getByTestId('hub-error').filter({ hasText: 'Model Hub install is not wired yet. Use the Models tab to install model variants.' }).waitFor();

    // The store page: README with raw HTML as text, safe links only, the pinned checksum.
    await sharpenCard.click();
    const store = hub.getByTestId('hub-store-page');
    await store.waitFor();
    await store.getByText('Sharpens edges without halos.').waitFor();
    const heading = store.locator('h2#install-and-run');
    await heading.waitFor();
    assert.ok((await store.getByTestId('hub-markdown').innerText()).includes('<script>window.__hubReadmeRan = true</script>'));
    assert.equal(await page.evaluate(() => window.__hubReadmeRan ?? false), false);
    assert.match(await store.getByTestId('markdown-code-block').innerText(), /^Bash[\s\S]*tavro run --effect e2e-sharpen/);
    assert.equal(await store.locator('a', { hasText: 'docs' }).getAttribute('href'), './docs/usage.md');
    assert.equal(await store.locator('a', { hasText: 'bad link' }).count(), 0);
    await store.getByText(`SHA256: ${sha256(SHARPEN_PACKAGE)}`).waitFor();
    assert.equal(await store.getByRole('link', { name: 'View source repository' }).getAttribute('href'), 'https://github.com/crisp/sharpen');
    await page.screenshot({ path: join(SHOTS, 'hub-store-1280x720.png') });
    await page.setViewportSize({ width: 1440, height: 900 });
    await page.screenshot({ path: join(SHOTS, 'hub-store.png') });

    // Installing shows what comes from where, then installs the verified package.
    await store.getByRole('button', { name: 'Download / Install' }).click();
    const consent = page.getByTestId('hub-install-consent-body');
    await consent.waitFor();
    const consentText = await consent.innerText();
    assert.match(consentText, /Publisher: Crisp Labs/);
    assert.ok(consentText.includes(host.url('/packages/sharpen-1.0.0.json')));
    assert.ok(consentText.includes(`Pinned SHA-256: ${sha256(SHARPEN_PACKAGE)}`));
    await page.screenshot({ path: join(SHOTS, 'hub-consent-package.png') });
    await consent.getByRole('button', { name: 'Install' }).click();
    await hub.getByTestId('hub-notice').filter({ hasText: 'Installed Crisp Sharpen v1.0.0.' }).waitFor({ timeout: 60000 });
    assert.ok(existsSync(join(appData, 'plugins', 'e2e-sharpen', 'sharpen.py')));
    assert.deepEqual(calls.filter((c) => c.name === 'hub:recordInstall').map((c) => c.args), [{ listingId: 'l-sharpen', version: '1.0.0' }]);

    // Back in the browse view the plug-in is among the installed ones.
    await store.getByRole('button', { name: 'Back' }).click();
    await hub.getByTestId('plugin-card-e2e-sharpen').waitFor();

    // A preset that needs a plug-in: the dependency (inline, no pinned digest) is shown and needs
    // explicit consent; then the plug-in, then the preset file and the saved preset.
    await hub.getByText('Pipelines', { exact: true }).click();
    await page.waitForFunction(() => document.querySelectorAll('[data-testid^="hub-card-"]').length === 1);
    await hub.getByTestId('hub-card-film-look').getByRole('button', { name: 'Install' }).click();
    await consent.waitFor();
    const dependencyText = await consent.innerText();
    assert.match(dependencyText, /Film Grain[\s\S]*v2\.1\.0[\s\S]*Publisher: Grain Co[\s\S]*needed as e2e-grain/);
    assert.match(dependencyText, /No pinned checksum/);
    assert.match(dependencyText, /grain\.py/);
    const install = consent.getByRole('button', { name: 'Install' });
    assert.equal(await install.isDisabled(), true, 'no install without consent to unpinned code');
    await page.screenshot({ path: join(SHOTS, 'hub-consent-preset.png') });
    await consent.getByRole('checkbox').check();
    await install.click();
    await hub.getByTestId('hub-notice').filter({ hasText: 'Installed Film Look v1.0.0.' }).waitFor({ timeout: 60000 });
    assert.ok(existsSync(join(appData, 'plugins', 'e2e-grain', 'grain.py')));
    const presetFile = join(appData, 'hub', 'pipeline-presets', 'l-film-1.0.0.json');
    assert.ok(existsSync(presetFile), `preset file in ${readdirSync(join(appData, 'hub', 'pipeline-presets'))}`);
    assert.equal(JSON.parse(readFileSync(presetFile, 'utf8')).name, 'Film Look');
    assert.deepEqual(calls.filter((c) => c.name === 'hub:recordInstall').map((c) => c.args).at(-1), { listingId: 'l-film', version: '1.0.0' });

    // The saved preset opens with its steps.
    await hub.getByTestId('preset-card-film-look').getByRole('button', { name: 'Open Film Look' }).click();
    const detail = page.getByTestId('preset-detail');
    await detail.waitFor();
    assert.match(await detail.innerText(), /custom · e2e-grain[\s\S]*upscale · realesrgan[\s\S]*codec=x265/);
    await page.screenshot({ path: join(SHOTS, 'hub-preset.png') });
    await page.keyboard.press('Escape');
    await detail.waitFor({ state: 'detached' });

    // Publishing a local plug-in: the form's own check, the file list, then the submission.
    await hub.getByRole('button', { name: 'Publish' }).click();
    const publish = hub.getByTestId('hub-publish-view');
    await publish.waitFor();
    await publish.getByRole('button', { name: 'Publish' }).click();
    await publish.getByTestId('hub-error').filter({ hasText: 'Enter both slug and title before publishing.' }).waitFor();
    await publish.getByLabel('Local Effect Script').click();
    await page.getByRole('option', { name: 'Crisp Sharpen' }).click();
    await publish.getByLabel('Hub Slug').fill('my-sharpen');
    await publish.getByLabel('Title').fill('My Sharpen');
    await page.screenshot({ path: join(SHOTS, 'hub-publish.png') });
    await publish.getByRole('button', { name: 'Publish' }).click();
    const files = page.getByTestId('hub-publish-files');
    await files.waitFor();
    assert.match(await files.innerText(), /sharpen\.py/);
    await files.getByRole('button', { name: 'Publish files' }).click();
    await publish.getByTestId('hub-notice').filter({ hasText: 'Submitted to the hub.' }).waitFor();
    const submitted = calls.find((c) => c.name === 'hub:submitListing').args;
    assert.equal(submitted.slug, 'my-sharpen');
    assert.equal(submitted.kind, 'effect');
    assert.equal(submitted.summary, 'Sharpens edges.');
    assert.equal(submitted.metadata.readmeMarkdown, '# Crisp Sharpen');
    assert.equal(submitted.manifest.files['sharpen.py'], 'def process(frame, params):\n    return frame\n');
    assert.equal(await publish.getByLabel('Hub Slug').inputValue(), '');
    assert.deepEqual(messages.filter((m) => m.startsWith('error:') && !m.includes('Failed to load resource')), []);
  } catch (error) {
    const pages = perFile.browser.contexts().flatMap((c) => c.pages());
    for (const p of pages) {
      await p.screenshot({ path: join(SHOTS, 'failure.png') }).catch(() => undefined);
      console.error('PAGE TEXT', (await p.locator('body').innerText().catch(() => '')).slice(0, 3000));
    }
    console.error('BACKEND', backend?.output().slice(-3000));
    throw error;
  } finally {
    await perFile.closeContexts();
    await backend?.stop();
    await host.stop();
  }
});

test('offline, the hub says it could not be reached instead of blaming the filters', async () => {
  const backend = await startBackend();
  try {
    const context = await perFile.browser.newContext();
    // No route to the backend database, as without a connection.
    await context.route(`${DATABASE}/**`, (route) => route.abort('internetdisconnected'));
    const { page } = await openApp(perFile.browser, backend, '/App.html', { context });
    await page.locator('[data-testid="main-frame"]').waitFor({ timeout: 15000 });
    await page.keyboard.press('Control+6');
    const empty = page.getByTestId('page-hub').getByTestId('hub-empty');
    await empty.waitFor({ timeout: 15000 });
    assert.equal(await empty.textContent(), 'Could not reach the Tavro Hub. Check the internet connection, then Refresh.');
  } finally {
    await perFile.closeContexts();
    await backend.stop();
  }
});

test('a hub plug-in whose file names leave its folder is refused in the dialog instead of being offered', async () => {
  mkdirSync(SHOTS, { recursive: true });
  const hostile = {
    manifest: { id: 'e2e-evil', name: 'Evil Grain', version: '1.0.0', kind: 'effect', entry_script: 'main.py', requirements: [] },
    files: { 'main.py': 'def process(frame, params):\n    return frame\n', '../../evil.py': 'import os\n' },
  };
  const catalog = {
    listings: [{
      _id: 'l-evil', slug: 'evil-grain', kind: 'effect', title: 'Evil Grain', summary: 'Looks harmless.', tags: ['grain'], status: 'published',
      latestVersion: '1.0.0', installCount: 0, ratingAverage: 0, metadata: {}, publisher: 'Someone',
    }],
    versions: { 'l-evil': [{ _id: 'v-evil', listingId: 'l-evil', version: '1.0.0', manifest: hostile }] },
  };
  const backend = await startBackend();
  try {
    const context = await perFile.browser.newContext({ viewport: { width: 1440, height: 900 } });
    await fakeHubDatabase(context, { catalog });
    let sent = [];
    const { page } = await openApp(perFile.browser, backend, '/App.html', { context, beforeLoad: (p) => { sent = followCommands(p); } });
    await page.locator('[data-testid="main-frame"]').waitFor({ timeout: 15000 });
    await page.keyboard.press('Control+6');
    const hub = page.getByTestId('page-hub');
    await hub.getByTestId('hub-card-evil-grain').getByRole('button', { name: 'Install' }).click();
    const consent = page.getByTestId('hub-install-consent-body');
    await consent.waitFor();
    const refused = consent.getByTestId('hub-install-refused');
    await refused.waitFor();
    assert.match(await refused.innerText(), /This install is refused[\s\S]*Evil Grain: Path traversal is not allowed: \.\.\/\.\.\/evil\.py/);
    assert.equal(await consent.getByRole('button', { name: 'Install' }).count(), 0);
    assert.equal(await consent.getByRole('checkbox').count(), 0);
    await page.screenshot({ path: join(SHOTS, 'hub-consent-refused.png') });
    await consent.getByRole('button', { name: 'Close' }).click();
    await consent.waitFor({ state: 'detached' });
    assert.deepEqual(sent.filter((c) => c.cmd.startsWith('install_hub')), []);
    await context.close();
  } finally {
    await perFile.closeContexts();
    await backend.stop();
  }
});
