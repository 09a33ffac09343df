import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeInternals } from '../../test/fakeShell';
import { fakeDatabase } from './testing/fakeBackendDatabase';
import { planPresetDependencies, presetRequiredPluginIds, versionInstallSource } from './presetDependencyPlan';
import type { HubVersion } from './hubTypes';

vi.mock('convex/browser', async () => ({ ConvexHttpClient: (await import('./testing/fakeBackendDatabase')).FakeConvexHttpClient }));

const digest = 'ab'.repeat(32);
const listings: Record<string, Array<Record<string, unknown>>> = {
  effect: [
    { _id: 'L-squat', kind: 'effect', slug: 'other', title: 'Glow (copy)', publisher: 'someone', latestVersion: '1.0.0', metadata: { effectId: 'glow' } },
    { _id: 'L-glow', kind: 'effect', slug: 'glow', title: 'Glow', publisher: 'ana', latestVersion: '2.0.0', metadata: {} },
    // A cached model listing must not count as a plug-in.
    { _id: 'L-model', kind: 'model', slug: 'sharp', metadata: {} },
  ],
  engine: [{ _id: 'L-eng', kind: 'engine', slug: 'eng-x', ownerId: 'user_42', latestVersion: '3', metadata: { engineId: 'sharp' } }],
};
const versions: Record<string, unknown[]> = {
  'L-squat': [{ version: '1.0.0', manifest: { manifest: { id: 'glow', requirements: ['numpy', 7] }, files: { 'main.py': 'x', 'a/util.py': 'y' } } }],
  'L-glow': [{ version: '2.0.0', artifactUrl: 'https://pkg.example/glow.json', checksumSha256: digest }],
  'L-eng': [{ version: '2', artifactUrl: 'https://pkg.example/e.json', checksumSha256: digest }],
};

beforeEach(() => {
  localStorage.clear();
  fakeDatabase.reset();
  fakeDatabase.answering({
    'hub:listListings': (args) => listings[args.kind as string],
    'hub:getListingById': (args) => {
      const listing = [...listings.effect, ...listings.engine].find((entry) => entry._id === args.listingId);
      return listing ? { listing, versions: versions[args.listingId as string] ?? [] } : null;
    },
  });
});

describe('preset dependency plan', () => {
  it('joins the preset lists, each id once', () => {
    expect(presetRequiredPluginIds({ requiredPlugins: ['a', 'b'], requiredEngines: ['b', 'c'], requiredEffects: ['a', 'd'] })).toEqual(['a', 'b', 'c', 'd']);
    expect(presetRequiredPluginIds({})).toEqual([]);
  });

  it('shows what would be installed for each id, with the listings that also claim it', async () => {
    const plan = await planPresetDependencies(['glow', 'sharp', 'nobody']);
    expect(plan.unmatched).toEqual(['nobody']);
    const [glow, sharp] = plan.plugins;
    expect(glow.pluginId).toBe('glow');
    expect(glow.chosen).toMatchObject({ publisher: 'someone', version: { version: '1.0.0' }, listing: { id: 'L-squat', title: 'Glow (copy)' } });
    expect(glow.chosen.source).toMatchObject({ type: 'inline', filePaths: ['a/util.py', 'main.py'], requirements: ['numpy'], manifestId: 'glow' });
    expect(glow.alternatives.map((listing) => listing.id)).toEqual(['L-glow']);
    // The engine's latest version "3" is not among its versions: it cannot be installed.
    expect(sharp.chosen).toMatchObject({ publisher: 'user_42', version: null, listing: { id: 'L-eng' } });
    expect(sharp.chosen.source).toEqual({
      type: 'unavailable',
      reason: "Selected version '3' is not pinned/verified in Hub metadata. Install is blocked until this version is published and pinned.",
    });
    expect(fakeDatabase.calls.every((call) => call.kind === 'query')).toBe(true);
  });

  it('asks nothing when nothing is missing', async () => {
    expect(await planPresetDependencies([])).toEqual({ plugins: [], unmatched: [] });
    expect(fakeDatabase.calls).toEqual([]);
  });

  it.each([
    ['a pinned package', { artifactUrl: 'https://p/x.json', checksumSha256: digest }, { type: 'package', artifactUrl: 'https://p/x.json', checksumSha256: digest }],
    ['a package without digest', { artifactUrl: 'https://p/x.json' }, { type: 'unavailable', reason: "Selected version '1' is missing checksumSha256. Hub installs require a pinned checksum." }],
    ['inline files', { manifest: { manifest: { id: 'x' }, files: { 'main.py': '' } } }, { type: 'inline', filePaths: ['main.py'], requirements: [] }],
    ['an empty file map', { manifest: { manifest: { id: 'x' }, files: {} } }, { type: 'unavailable', reason: 'Listing version is missing install artifact. Provide artifactUrl or version manifest/files payload.' }],
    ['nothing', {}, { type: 'unavailable' }],
  ])('installs %s as expected', (_name, record, expected) => {
    expect(versionInstallSource({ id: '', listingId: '', version: '1', ...record } as HubVersion, '1')).toMatchObject(expected);
  });
});

describe('installing a planned dependency', () => {
  afterEach(() => {
    delete window.__TAVRO_SHELL_INTERNALS__;
  });

  it('installs the shown listing version and nothing else', async () => {
    vi.resetModules();
    let installed: unknown[] = [];
    const { invoke } = installFakeInternals(async (cmd, args) => {
      if (cmd === 'list_plugins') return installed;
      installed = [{ manifest: { id: 'glow' }, path: '/plugins/glow', installed: true }];
      return cmd === 'install_hub_plugin' || cmd === 'install_hub_plugin_inline' ? '/plugins/glow' : Promise.reject(`unknown ${cmd} ${JSON.stringify(args)}`);
    });
    const plan = await import('./presetDependencyPlan');
    const listing = { id: 'L-glow', kind: 'effect', slug: 'glow', latestVersion: '2.0.0', metadata: {} } as never;
    const version = { id: 'v', listingId: 'L-glow', version: '2.0.0', artifactUrl: 'https://pkg.example/glow.json', checksumSha256: digest } as HubVersion;
    const candidate = { listing, publisher: 'ana', version, source: plan.versionInstallSource(version, '2.0.0') };
    expect((await plan.installDependencyCandidate(candidate)).path).toBe('/plugins/glow');
    expect(invoke).toHaveBeenCalledWith('install_hub_plugin', { listingId: 'L-glow', version: '2.0.0', packageUrl: 'https://pkg.example/glow.json', checksumSha256: digest });

    const unpinned = { ...candidate, source: plan.versionInstallSource({ ...version, checksumSha256: undefined }, '2.0.0') };
    invoke.mockClear();
    await expect(plan.installDependencyCandidate(unpinned)).rejects.toThrow("Selected version '2.0.0' is missing checksumSha256. Hub installs require a pinned checksum.");
    expect(invoke).not.toHaveBeenCalled();
  });
});
