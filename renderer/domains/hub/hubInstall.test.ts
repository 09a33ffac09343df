import { describe, expect, it, vi } from 'vitest';
import {
  installListing,
  missingChecksumText,
  MISSING_ARTIFACT_TEXT,
  MODEL_INSTALL_TEXT,
  notPinnedText,
  PRESET_WITHOUT_MANIFEST_TEXT,
  type HubInstallDeps,
  type InstallConsentRequest,
} from './hubInstall';
import type { HubListing, HubVersion } from './hubPageTypes';

const listing = (id: string, kind: HubListing['kind'], extra: Partial<HubListing> = {}): HubListing => ({
  id, slug: id, kind, title: id.toUpperCase(), summary: '', tags: [], status: 'published', latestVersion: '2.0.0',
  installCount: 0, ratingAverage: 0, metadata: {}, ...extra,
});
const version = (listingId: string, v: string, extra: Partial<HubVersion> = {}): HubVersion => ({ id: `${listingId}@${v}`, listingId, version: v, ...extra });
const inline = (id: string) => ({ manifest: { id, kind: 'effect', author: 'Someone' }, files: { 'main.py': 'pass\n' } });
const preset = (extra: Record<string, unknown> = {}) => ({ id: 'p', name: 'P', steps: [], requiredPlugins: [], requiredModels: [], ...extra });

/** A catalog, installer and back end that log what they are asked, in order. */
function world(listings: HubListing[], versions: Record<string, HubVersion[]>, { answer = true, missing = { missingPlugins: [] as string[], missingModels: [] as string[] } } = {}) {
  const log: string[] = [];
  const consents: InstallConsentRequest[] = [];
  const deps: HubInstallDeps = {
    catalog: {
      listListings: vi.fn(async (filters) => {
        log.push(`list ${filters?.kind}`);
        return listings.filter((entry) => entry.kind === filters?.kind || entry.id === 'stray');
      }),
      getListingById: vi.fn(async (id: string) => {
        const found = listings.find((entry) => entry.id === id);
        return found ? { listing: found, versions: versions[id] ?? [] } : null;
      }),
      recordInstall: vi.fn(async () => undefined),
    },
    plugins: {
      installFromHub: vi.fn(async (id: string, v: string, url: string, sum: string) => log.push(`package ${id}@${v} ${url} ${sum}`)),
      installFromHubInline: vi.fn(async (id: string, v: string) => log.push(`inline ${id}@${v}`)),
    },
    presets: { importFromJson: vi.fn((json: string) => (log.push(`import ${json}`), JSON.parse(json))) },
    checkHubDependencies: vi.fn(async (plugins: string[], models: string[]) => (log.push(`check ${plugins}|${models}`), missing)),
    installHubPipelinePreset: vi.fn(async (id: string, v: string) => (log.push(`preset file ${id}-${v}`), `/hub/${id}-${v}.json`)),
    confirm: vi.fn(async (request: InstallConsentRequest) => (consents.push(request), answer)),
  };
  return { deps, log, consents };
}

describe('installing a plug-in listing', () => {
  it.each([
    ['no version record of the wanted version', [version('fx', '1.0.0', { manifest: inline('fx') })], undefined, notPinnedText('2.0.0')],
    ['a package without a checksum', [version('fx', '2.0.0', { artifactUrl: 'https://h/p.json', checksumSha256: '' })], undefined, missingChecksumText('2.0.0')],
    ['neither package nor files', [version('fx', '2.0.0', { manifest: { manifest: { id: 'fx' }, files: {} } })], undefined, MISSING_ARTIFACT_TEXT],
    ['a chosen version that is not published', [version('fx', '2.0.0', { manifest: inline('fx') })], '9.9', notPinnedText('9.9')],
  ])('is blocked for %s, before anything is asked or installed', async (_case, records, chosen, text) => {
    const { deps, log } = world([listing('fx', 'effect')], { fx: records });
    await expect(installListing(deps, listing('fx', 'effect'), chosen)).rejects.toThrow(text);
    expect(deps.confirm).not.toHaveBeenCalled();
    expect(log).toEqual([]);
  });

  it('refuses model listings with the Models tab text', async () => {
    const { deps } = world([], {});
    await expect(installListing(deps, listing('m', 'model'))).rejects.toThrow(MODEL_INSTALL_TEXT);
  });

  it('installs a pinned package after showing it, with the latest version from a card', async () => {
    const record = version('fx', '2.0.0', { artifactUrl: 'https://h/p.json', checksumSha256: 'ab'.repeat(32) });
    const { deps, log, consents } = world([listing('fx', 'effect', { publisher: 'Fx Labs' })], { fx: [record] });
    await expect(installListing(deps, listing('fx', 'effect'))).resolves.toEqual({ version: '2.0.0' });
    expect(log).toEqual([`package fx@2.0.0 https://h/p.json ${'ab'.repeat(32)}`]);
    expect(consents[0].plugins[0]).toMatchObject({ publisher: 'Fx Labs', version: '2.0.0', source: { kind: 'package' } });
  });

  it('installs the version chosen on the store page, and nothing when the user declines', async () => {
    const records = [version('fx', '2.0.0', { manifest: inline('fx') }), version('fx', '1.0.0', { manifest: inline('fx') })];
    const accepted = world([listing('fx', 'engine')], { fx: records });
    await expect(installListing(accepted.deps, listing('fx', 'engine'), '1.0.0')).resolves.toEqual({ version: '1.0.0' });
    expect(accepted.log).toEqual(['inline fx@1.0.0']);
    expect(accepted.consents[0].plugins[0]).toMatchObject({ publisher: 'Someone', source: { kind: 'inline', files: { 'main.py': 'pass\n' } } });

    const declined = world([listing('fx', 'engine')], { fx: records }, { answer: false });
    await expect(installListing(declined.deps, listing('fx', 'engine'), '1.0.0')).resolves.toBeNull();
    expect(declined.log).toEqual([]);
  });
});

describe('installing a pipeline preset listing', () => {
  it('installs the missing plug-in found by effectId first, then writes the preset file, then imports it', async () => {
    const listings = [
      listing('pipe', 'pipeline', { latestVersion: '1.0.0' }),
      listing('stray', 'pipeline', { slug: 'grain' }), // a stale cache answer of another kind is never installed
      listing('grain-fx', 'effect', { slug: 'film-grain', metadata: { effectId: 'grain' } }),
      listing('grain-rival', 'effect', { slug: 'grain' }),
      listing('turbo', 'engine', { metadata: { engineId: 'turbo-engine' } }),
    ];
    const document = preset({ requiredPlugins: ['grain'], requiredEngines: ['turbo-engine', 'grain'], requiredEffects: ['ghost'], requiredModels: ['m.onnx'] });
    const { deps, log, consents } = world(
      listings,
      {
        pipe: [version('pipe', '1.0.0', { manifest: document })],
        'grain-fx': [version('grain-fx', '2.0.0', { manifest: inline('grain') })],
        turbo: [version('turbo', '2.0.0', { artifactUrl: 'https://h/t.json', checksumSha256: 'cd'.repeat(32) })],
      },
      { missing: { missingPlugins: ['grain', 'turbo-engine', 'ghost'], missingModels: ['m.onnx'] } },
    );
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    await expect(installListing(deps, listings[0])).resolves.toMatchObject({ version: '1.0.0', presetPath: '/hub/pipe-1.0.0.json', presetId: 'p' });
    const json = JSON.stringify(document);
    expect(log).toEqual([
      'check grain,turbo-engine,ghost|m.onnx',
      'list effect',
      'list engine',
      'inline grain-fx@2.0.0',
      `package turbo@2.0.0 https://h/t.json ${'cd'.repeat(32)}`,
      'preset file pipe-1.0.0',
      `import ${json}`,
    ]);
    expect(consents).toHaveLength(1);
    expect(consents[0]).toMatchObject({ kind: 'pipeline', unmatchedPlugins: ['ghost'], missingModels: ['m.onnx'], neededAs: { 'grain-fx': 'grain', turbo: 'turbo-engine' } });
    expect(consents[0].rivals?.['grain-fx'].map((rival) => rival.id)).toEqual(['grain-rival']);
    expect(warn).toHaveBeenCalledWith('[Hub] Missing models for preset:', ['m.onnx']);
  });

  it('needs no check and no consent when the preset requires nothing', async () => {
    const { deps, log } = world([listing('pipe', 'pipeline')], { pipe: [version('pipe', '2.0.0', { manifest: preset() })] });
    await installListing(deps, listing('pipe', 'pipeline'));
    expect(deps.checkHubDependencies).not.toHaveBeenCalled();
    expect(deps.confirm).not.toHaveBeenCalled();
    expect(log[0]).toBe('preset file pipe-2.0.0');
  });

  it('installs the document of the chosen version and names the file after it', async () => {
    const records = [version('pipe', '2.0.0', { manifest: preset({ name: 'New' }) }), version('pipe', '1.0.0', { manifest: preset({ name: 'Old' }) })];
    const { deps, log } = world([listing('pipe', 'pipeline')], { pipe: records });
    await expect(installListing(deps, listing('pipe', 'pipeline'), '1.0.0')).resolves.toMatchObject({ version: '1.0.0' });
    expect(log[0]).toBe('preset file pipe-1.0.0');
    expect(log[1]).toContain('"name":"Old"');
  });

  it('fails without a version document, and leaves the preset alone when a dependency cannot be installed', async () => {
    const empty = world([listing('pipe', 'pipeline')], { pipe: [version('pipe', '2.0.0')] });
    await expect(installListing(empty.deps, listing('pipe', 'pipeline'))).rejects.toThrow(PRESET_WITHOUT_MANIFEST_TEXT);

    const listings = [listing('pipe', 'pipeline'), listing('fx', 'effect')];
    const blocked = world(listings, { pipe: [version('pipe', '2.0.0', { manifest: preset({ requiredPlugins: ['fx'] }) })], fx: [] }, {
      missing: { missingPlugins: ['fx'], missingModels: [] },
    });
    await expect(installListing(blocked.deps, listings[0])).rejects.toThrow(notPinnedText('2.0.0'));
    expect(blocked.deps.installHubPipelinePreset).not.toHaveBeenCalled();
    expect(blocked.deps.plugins.installFromHubInline).not.toHaveBeenCalled();
  });
});
