import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeInternals } from '../../test/fakeShell';

type Manager = typeof import('./pluginManager');

const info = (id: string, path = `/plugins/${id}`, extra: Record<string, unknown> = {}) => ({
  manifest: { id, name: id.toUpperCase(), kind: 'effect', parameters: [], ...extra },
  path,
  installed: true,
});

/** A fresh manager module; with `commands` the page runs inside the shell. */
async function load(commands?: Record<string, (args?: Record<string, unknown>) => unknown>): Promise<Manager & { invoke?: ReturnType<typeof vi.fn> }> {
  vi.resetModules();
  delete window.__TAVRO_SHELL_INTERNALS__;
  delete window.__TAVRO_SHELL__;
  let invoke: ReturnType<typeof vi.fn> | undefined;
  if (commands) {
    invoke = installFakeInternals(async (cmd, args) => {
      const body = commands[cmd];
      if (!body) throw `unknown command ${cmd}`;
      return body(args);
    }).invoke;
  }
  return { ...(await import('./pluginManager')), invoke };
}

beforeEach(() => localStorage.clear());
afterEach(() => {
  delete window.__TAVRO_SHELL_INTERNALS__;
  vi.restoreAllMocks();
});

describe('plug-in manager', () => {
  it('outside the shell stays empty and never calls the back end', async () => {
    const { pluginManager } = await load();
    const listener = vi.fn();
    pluginManager.state.subscribe(listener);
    await pluginManager.init();
    expect(pluginManager.getPlugins()).toEqual([]);
    expect(listener).not.toHaveBeenCalled();
  });

  it('keeps the old list when a listing fails, and finds the first plug-in of an id', async () => {
    let answer: unknown = [info('dup', '/a'), info('dup', '/b')];
    const { pluginManager } = await load({
      list_plugins: () => {
        if (answer instanceof Error) throw 'listing failed';
        return answer;
      },
    });
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await pluginManager.init();
    expect(pluginManager.getPlugin('dup')?.path).toBe('/a');
    const listener = vi.fn();
    pluginManager.state.subscribe(listener);
    answer = new Error();
    await pluginManager.refresh();
    expect(pluginManager.getPlugins()).toHaveLength(2);
    expect(listener).not.toHaveBeenCalled();
    expect(error).toHaveBeenCalledWith('[PluginManager] Failed to list plugins:', 'listing failed');
  });

  it('installs and removes through the commands, refreshing before it answers', async () => {
    let installed: unknown[] = [];
    const { pluginManager, invoke } = await load({
      list_plugins: () => installed,
      install_plugin: (args) => {
        installed = [info('glow', `${args!.sourcePath}-copy`)];
        return installed[0];
      },
      remove_plugin: () => {
        installed = [];
        return null;
      },
    });
    const answer = await pluginManager.installPlugin('/src/glow');
    expect(answer.manifest.id).toBe('glow');
    expect(pluginManager.getPlugin('glow')?.path).toBe('/src/glow-copy');
    await pluginManager.removePlugin('glow');
    expect(pluginManager.getPlugins()).toEqual([]);
    expect(invoke!.mock.calls.map(([cmd, args]) => [cmd, args])).toEqual([
      ['install_plugin', { sourcePath: '/src/glow' }],
      ['list_plugins', undefined],
      ['remove_plugin', { pluginId: 'glow' }],
      ['list_plugins', undefined],
    ]);
  });

  it('records hub installs under the installed manifest id and reports text differences as updates', async () => {
    const { pluginManager, UNRESOLVED_HUB_INSTALL_TEXT, HUB_PLUGIN_METADATA_KEY } = await load({
      list_plugins: () => [info('glow'), info('other')],
      install_hub_plugin: (args) => (args!.listingId === 'lost' ? '/elsewhere' : '/plugins/glow'),
      install_hub_plugin_inline: () => '/plugins/other',
    });
    localStorage.setItem(HUB_PLUGIN_METADATA_KEY, 'not json');
    const installed = await pluginManager.installFromHub('listing-a', '1.2.0', 'https://h/p.json', 'ab');
    expect(installed.manifest.id).toBe('glow');
    await pluginManager.installFromHubInline('listing-b', '2.0', { id: 'other' }, {});
    await pluginManager.installFromHub('listing-c', '1.2.0', 'https://h/p.json', 'ab');  // replaces glow's record
    expect(pluginManager.getHubMetadata('glow')).toMatchObject({ listingId: 'listing-c', version: '1.2.0' });
    await expect(pluginManager.installFromHub('lost', '1', 'https://h/p.json', 'ab')).rejects.toThrow(UNRESOLVED_HUB_INSTALL_TEXT);

    const listListings = vi.fn(async ({ kind }: { kind: string }) =>
      kind === 'effect' ? [{ id: 'listing-c', latestVersion: '1.1.9' }] : [{ id: 'gone', latestVersion: '9' }],
    );
    pluginManager.setHubCatalog({ listListings });
    expect(await pluginManager.checkUpdates()).toEqual([{ pluginId: 'glow', installedVersion: '1.2.0', latestVersion: '1.1.9' }]);
    expect(listListings.mock.calls.map(([filter]) => filter)).toEqual([
      { kind: 'effect', status: 'published', limit: 500 },
      { kind: 'engine', status: 'published', limit: 500 },
    ]);
  });
});

describe('plug-in configuration helpers', () => {
  it('strip bookkeeping keys and take only present defaults', async () => {
    const { stripPluginConfigMeta, defaultParamsFromManifest } = await import('./pluginConfigUtils');
    expect(stripPluginConfigMeta({ pluginId: 'a', pluginName: 'A', pluginKind: 'effect', repoRoot: '/r', gain: 1, mode: 'x' })).toEqual({
      gain: 1,
      mode: 'x',
    });
    expect(
      defaultParamsFromManifest([
        { id: 'a', type: 'int', default: 3 },
        { id: 'b', type: 'float', default: null },
        { id: 'c', type: 'bool', default: false },
        { id: 'd', type: 'string' },
      ]),
    ).toEqual({ a: 3, c: false });
  });

  it('hydrate custom nodes by id and keep manifests out of saves', async () => {
    const { pluginManager } = await load({ list_plugins: () => [info('glow', '/p/glow', { kind: 'effect', name: 'Glow' })] });
    await pluginManager.init();
    const { hydrateNodeEditorCustomNodes, stripCustomNodeVolatileData } = await import('./nodeEditorPluginHydration');
    const nodes = [
      { id: '1', type: 'custom', data: { config: { model: 'glow', gain: 2 } } },
      { id: '2', type: 'custom', data: { config: { pluginId: 'missing' } } },
      { id: '3', type: 'custom', data: {} },
      { id: '4', type: 'input', data: { config: {} } },
    ];
    const hydrated = hydrateNodeEditorCustomNodes(nodes);
    expect(hydrated[0]!.data).toMatchObject({
      pluginHydration: 'ok',
      config: { pluginId: 'glow', pluginName: 'Glow', pluginKind: 'effect', engine: 'custom', model: 'glow', gain: 2 },
    });
    expect((hydrated[0]!.data as Record<string, unknown>).manifest).toMatchObject({ id: 'glow' });
    expect(hydrated[1]!.data).toMatchObject({
      pluginHydration: 'plugin_not_installed',
      config: { pluginId: 'missing', pluginName: 'missing', engine: 'custom', model: 'missing' },
    });
    expect(hydrated[2]!.data).toMatchObject({ pluginHydration: 'missing_plugin_id' });
    expect(hydrated[3]).toBe(nodes[3]);
    const saved = stripCustomNodeVolatileData(hydrated);
    expect(saved[0]!.data).not.toHaveProperty('manifest');
    expect(saved[0]!.data).not.toHaveProperty('pluginHydration');
  });
});
