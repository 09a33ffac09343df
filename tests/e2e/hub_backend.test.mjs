// The hub's commands as the page's bridge calls them, over the real transport to the real back
// end, with the loopback host playing GitHub, Hugging Face and the package host: listing details,
// a pinned package install (and one refused by its digest), an inline install, the dependency
// check and a preset install, each seen in the plug-in list and on disk.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { launchBrowser, openApp, startBackend } from './harness.mjs';
import { startHttpsHost } from '../support/https_host.mjs';

const PACKAGE = JSON.stringify({
  manifest: { id: 'hub-glow', name: 'Hub Glow', version: '1.0.0', kind: 'effect' },
  files: { 'main.py': "print('glow')\n", 'lib\\util.py': 'X = 1\n' },
});

test('hub listings, pinned and inline installs, the dependency check and a preset install', async () => {
  const host = await startHttpsHost();
  let backend;
  let browser;
  try {
    host.putFile('gh/repos/octo/glow/readme', JSON.stringify({ content: Buffer.from('# Glow\n').toString('base64'), encoding: 'base64', html_url: 'https://github.com/octo/glow' }));
    host.putFile('gh/repos/octo/glow/releases', JSON.stringify([
      { tag_name: 'v1.0.0', name: null, draft: false, prerelease: false, published_at: '2024-01-01T00:00:00Z',
        assets: [{ name: 'hub-glow.json', browser_download_url: host.url('/packages/hub-glow.json'), size: PACKAGE.length }] },
      { tag_name: 'v2.0.0-rc', draft: false, prerelease: true, assets: [] },
    ]));
    host.putFile('packages/hub-glow.json', PACKAGE);
    await host.setRules({ '/hf/api/models/org/upscaler': { body: '{"sha":"abc"}' } });

    backend = await startBackend({
      TAVRO_CA_BUNDLE: host.caFile,
      TAVRO_GITHUB_API_URL: host.url('/gh'),
      TAVRO_HUGGINGFACE_URL: host.url('/hf'),
    });
    browser = await launchBrowser();
    const { page } = await openApp(browser, backend, '/index.html');
    await page.waitForFunction(() => window.__TAVRO_SHELL_INTERNALS__ !== undefined);
    const call = (cmd, args) => page.evaluate(async ([c, a]) => {
      try {
        return { ok: true, value: await window.__TAVRO_SHELL_INTERNALS__.invoke(c, a) };
      } catch (e) {
        return { ok: false, error: String(e?.message ?? e) };
      }
    }, [cmd, args]);

    const listing = await call('fetch_github_listing_data', { repoUrl: 'https://github.com/octo/glow', includePrereleases: false });
    assert.equal(listing.ok, true, listing.error);
    assert.equal(listing.value.readmeMarkdown, '# Glow\n');
    assert.deepEqual(listing.value.releases.map((r) => [r.tag, r.name]), [['v1.0.0', 'v1.0.0']]);
    const asset = listing.value.releases[0].assets[0];
    const model = await call('fetch_huggingface_listing_data', { repoUrl: 'https://huggingface.co/org/upscaler' });
    assert.deepEqual(model.value, { repoId: 'org/upscaler', sha: 'abc', lastModified: null, modelCardMarkdown: null, refs: [] });

    // A digest that does not match is refused after one download, and nothing is installed.
    await host.resetStats();
    const refused = await call('install_hub_plugin', { listingId: 'glow', version: '1.0.0', packageUrl: asset.downloadUrl, checksumSha256: '0'.repeat(64) });
    assert.equal(refused.ok, false);
    assert.match(refused.error, /^Plugin package checksum mismatch\. expected=0{64}, actual=[0-9a-f]{64}$/);
    assert.equal((await host.stats()).requests, 1);
    const unpinned = await call('install_hub_plugin', { listingId: 'glow', version: '1.0.0', packageUrl: asset.downloadUrl, checksumSha256: null });
    assert.equal(unpinned.error, 'checksum_sha256 is required for hub plugin installs');
    assert.deepEqual((await call('list_plugins', {})).value, []);

    const digest = createHash('sha256').update(PACKAGE).digest('hex');
    const installed = await call('install_hub_plugin', { listingId: 'glow', version: '1.0.0', packageUrl: asset.downloadUrl, checksumSha256: digest.toUpperCase() });
    assert.equal(installed.ok, true, installed.error);
    const plugins = join(backend.home, 'data', 'com.tavro.app', '.tavro', 'plugins');
    assert.equal(installed.value, join(plugins, 'hub-glow'));
    assert.equal(readFileSync(join(plugins, 'hub-glow', 'lib', 'util.py'), 'utf8'), 'X = 1\n');

    const traversal = await call('install_hub_plugin_inline', { listingId: 'evil', version: '1', manifest: { id: 'hub-glow', name: 'Evil' }, files: { '../../escape.py': 'x' } });
    assert.equal(traversal.error, 'Path traversal is not allowed: ../../escape.py');
    assert.equal(readFileSync(join(plugins, 'hub-glow', 'main.py'), 'utf8'), "print('glow')\n");
    const inline = await call('install_hub_plugin_inline', { listingId: 'tint', version: '1', manifest: { id: 'hub-tint', name: 'Hub Tint' }, files: { 'main.py': 'pass\n' } });
    assert.equal(inline.value, join(plugins, 'hub-tint'));
    assert.deepEqual((await call('list_plugins', {})).value.map((p) => p.manifest.id).sort(), ['hub-glow', 'hub-tint']);

    const deps = await call('check_hub_dependencies', { requiredPluginIds: ['hub-glow', 'missing'], requiredModelFilenames: ['x.onnx'] });
    assert.deepEqual(deps.value, { missingPlugins: ['missing'], missingModels: ['x.onnx'] });

    const preset = await call('install_hub_pipeline_preset', { listingId: 'night/look', version: '1.0', presetJson: '{"name":"Night","id":"night"}' });
    assert.equal(preset.value, join(backend.home, 'data', 'com.tavro.app', '.tavro', 'hub', 'pipeline-presets', 'night_look-1.0.json'));
    assert.equal(readFileSync(preset.value, 'utf8'), '{\n  "id": "night",\n  "name": "Night"\n}');
    assert.equal(existsSync(join(backend.home, 'data', 'com.tavro.app', '.tavro', 'hub', 'plugin-staging', 'glow')), false);
  } finally {
    await browser?.close();
    await backend?.stop();
    await host.stop();
  }
});
