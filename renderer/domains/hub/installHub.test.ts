import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeInternals } from '../../test/fakeShell';

vi.mock('convex/browser', async () => ({ ConvexHttpClient: (await import('./testing/fakeBackendDatabase')).FakeConvexHttpClient }));

beforeEach(() => {
  localStorage.clear();
  vi.resetModules();
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});
afterEach(() => {
  delete window.__TAVRO_SHELL_INTERNALS__;
  vi.restoreAllMocks();
});

describe('hub set-up', () => {
  it("makes the plug-in manager's update check read the catalog, online and from the cache", async () => {
    installFakeInternals(async (cmd) => {
      if (cmd !== 'list_plugins') throw `unknown command ${cmd}`;
      return ['glow', 'sharp', 'local'].map((id) => ({ manifest: { id }, path: `/plugins/${id}`, installed: true }));
    });
    localStorage.setItem(
      'tavro-hub-plugin-metadata',
      JSON.stringify({ glow: { listingId: 'L-glow', version: '1.0.0', installedAt: 1 }, sharp: { listingId: 'L-sharp', version: '2.0.0', installedAt: 1 } }),
    );
    const { fakeDatabase } = await import('./testing/fakeBackendDatabase');
    const { installHub } = await import('./installHub');
    const { pluginManager } = await import('../plugins/pluginManager');
    const { getModelSources } = await import('../models/modelCatalog');
    fakeDatabase.answering({
      'hub:listListings': (args) =>
        args.kind === 'effect'
          ? [{ _id: 'L-glow', kind: 'effect', status: 'published', latestVersion: '1.1.0' }]
          : [{ _id: 'L-sharp', kind: 'engine', status: 'published', latestVersion: '2.0.0' }],
    });

    expect(await pluginManager.checkUpdates()).toEqual([]);
    installHub();
    expect(await pluginManager.checkUpdates()).toEqual([{ pluginId: 'glow', installedVersion: '1.0.0', latestVersion: '1.1.0' }]);
    expect(fakeDatabase.calls.map((call) => call.args)).toEqual([
      { kind: 'effect', status: 'published', limit: 500 },
      { kind: 'engine', status: 'published', limit: 500 },
    ]);

    // Offline after a model-catalog refresh: the cached model listings are not taken for plug-ins.
    const { hubService } = await import('./hubService');
    fakeDatabase.answering({ 'hub:listListings': [{ _id: 'L-glow', kind: 'model', status: 'published', latestVersion: '9' }] });
    await hubService.listListings({ kind: 'model', status: 'published', limit: 1000 });
    fakeDatabase.unreachable();
    expect(await pluginManager.checkUpdates()).toEqual([]);

    // The delivered community catalog is empty.
    expect(getModelSources().communityEngines('upscaling')).toEqual([]);
    expect(getModelSources().communityBackendsByEngine('x')).toBeUndefined();
  });
});
