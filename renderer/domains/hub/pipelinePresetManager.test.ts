import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeInternals } from '../../test/fakeShell';

type Store = typeof import('./pipelinePresetManager');

/** A fresh store module; with `commands` the page runs inside the shell. */
async function load(commands?: Record<string, (args?: Record<string, unknown>) => unknown>): Promise<Store & { registry: typeof import('../models/modelRegistry') }> {
  vi.resetModules();
  delete window.__TAVRO_SHELL_INTERNALS__;
  if (commands) {
    installFakeInternals(async (cmd, args) => {
      const body = commands[cmd];
      if (!body) throw `unknown command ${cmd}`;
      return body(args);
    });
  }
  return { ...(await import('./pipelinePresetManager')), registry: await import('../models/modelRegistry') };
}

const KEY = 'tavro-pipeline-presets';
const stored = () => JSON.parse(localStorage.getItem(KEY) ?? 'null');
const doc = (extra: Record<string, unknown> = {}) => JSON.stringify({ id: 'p1', name: 'Anime clean-up', steps: [{ type: 'upscale' }], ...extra });

beforeEach(() => {
  localStorage.clear();
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(1_000);
});
afterEach(() => {
  vi.useRealTimers();
  delete window.__TAVRO_SHELL_INTERNALS__;
});

describe('preset import', () => {
  it('fills the defaults and drops what the store does not keep', async () => {
    const { pipelinePresetManager } = await load();
    const preset = pipelinePresetManager.importFromJson(
      doc({ requiredEngines: ['e'], requiredEffects: ['f'], createdAt: 5, updatedAt: 6, extra: true, tags: 'x', requiredPlugins: 'glow', description: null, hardwareRequirements: { vramGb: 8 } }),
    );
    expect(preset).toEqual({
      id: 'p1',
      name: 'Anime clean-up',
      steps: [{ type: 'upscale' }],
      description: '',
      author: 'Unknown',
      version: '1.0.0',
      tags: [],
      category: 'custom',
      encoderSettings: { codec: 'x264', container: 'mp4', audioMode: 'copy' },
      requiredPlugins: [],
      requiredModels: [],
      hardwareRequirements: { vramGb: 8 },
      createdAt: 1_000,
      updatedAt: 1_000,
    });
    expect(stored()).toEqual([preset]);
    // Given values are taken as they stand.
    const given = pipelinePresetManager.importFromJson(doc({ author: 'Ana', version: '2', category: '', encoderSettings: { codec: 'av1', container: 'mkv' } }));
    expect(given).toMatchObject({ author: 'Ana', version: '2', category: '', encoderSettings: { codec: 'av1', container: 'mkv' } });
  });

  it.each([
    ['null', 'null', 'Invalid preset JSON'],
    ['a number', '42', 'Invalid preset JSON'],
    ['a text', '"preset"', 'Invalid preset JSON'],
    ['an array', '[]', 'Preset must include id, name, and steps'],
    ['no id', JSON.stringify({ name: 'n', steps: [] }), 'Preset must include id, name, and steps'],
    ['an empty name', JSON.stringify({ id: 'i', name: '', steps: [] }), 'Preset must include id, name, and steps'],
    ['steps not a list', JSON.stringify({ id: 'i', name: 'n', steps: {} }), 'Preset must include id, name, and steps'],
  ])('refuses %s and changes nothing', async (_name, text, message) => {
    const { pipelinePresetManager } = await load();
    localStorage.setItem(KEY, '[]');
    const listener = vi.fn();
    pipelinePresetManager.writes.subscribe(listener);
    expect(() => pipelinePresetManager.importFromJson(text)).toThrow(message);
    expect(localStorage.getItem(KEY)).toBe('[]');
    expect(listener).not.toHaveBeenCalled();
  });

  it('passes the parser error on for text that is not JSON', async () => {
    const { pipelinePresetManager } = await load();
    expect(() => pipelinePresetManager.importFromJson('{id:')).toThrow(SyntaxError);
  });
});

describe('preset store', () => {
  it('replaces a preset of the same id, keeps its first save time and moves it to the front', async () => {
    const { pipelinePresetManager } = await load();
    pipelinePresetManager.importFromJson(doc());
    vi.setSystemTime(2_000);
    pipelinePresetManager.importFromJson(doc({ id: 'p2' }));
    vi.setSystemTime(3_000);
    const again = pipelinePresetManager.importFromJson(doc({ name: 'Renamed' }));
    expect(again).toMatchObject({ name: 'Renamed', createdAt: 1_000, updatedAt: 3_000 });
    expect(pipelinePresetManager.getAll().map((preset) => preset.id)).toEqual(['p1', 'p2']);
    expect(stored().map((preset: { id: string }) => preset.id)).toEqual(['p2', 'p1']);
  });

  it('exports what it imports, timestamps included', async () => {
    const { pipelinePresetManager } = await load();
    const first = pipelinePresetManager.importFromJson(doc({ requiredPlugins: ['glow'], requiredModels: ['x.onnx'], tags: ['anime'] }));
    const text = pipelinePresetManager.exportToJson('p1');
    expect(text).toBe(JSON.stringify(first, null, 2));
    pipelinePresetManager.remove('p1');
    expect(pipelinePresetManager.getAll()).toEqual([]);
    vi.setSystemTime(9_000);
    const back = pipelinePresetManager.importFromJson(text);
    expect(back).toEqual({ ...first, createdAt: 9_000, updatedAt: 9_000 });
    expect(() => pipelinePresetManager.exportToJson('nope')).toThrow('Pipeline preset not found: nope');
  });

  it('reads unusable storage as empty, gives missing times the current time, and sorts stably', async () => {
    const { pipelinePresetManager } = await load();
    for (const text of ['{"id":"p"}', 'not json', '"text"']) {
      localStorage.setItem(KEY, text);
      expect(pipelinePresetManager.getAll()).toEqual([]);
    }
    localStorage.setItem(KEY, JSON.stringify([{ id: 'a', updatedAt: 500 }, { id: 'b' }, { id: 'c', updatedAt: 1_000, createdAt: 1 }, { id: 'd', updatedAt: 'x' }]));
    const all = pipelinePresetManager.getAll();
    expect(all.map((preset) => preset.id)).toEqual(['b', 'c', 'd', 'a']);
    expect(all[0]).toMatchObject({ createdAt: 1_000, updatedAt: 1_000 });
    // Reading writes nothing back.
    expect(stored()[1]).toEqual({ id: 'b' });
  });

  it('tells listeners about every write, a removal of an unknown id included', async () => {
    const { pipelinePresetManager } = await load();
    const calls: string[] = [];
    const stop = pipelinePresetManager.writes.subscribe(() => calls.push('one'));
    pipelinePresetManager.writes.subscribe(() => calls.push('two'));
    pipelinePresetManager.importFromJson(doc());
    pipelinePresetManager.remove('unknown');
    stop();
    pipelinePresetManager.remove('p1');
    expect(calls).toEqual(['one', 'two', 'one', 'two', 'two']);
  });

  it('lets a storage failure reach the caller', async () => {
    const { pipelinePresetManager } = await load();
    const spy = vi.spyOn(localStorage, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    expect(() => pipelinePresetManager.importFromJson(doc())).toThrow('full');
    spy.mockRestore();
  });
});

describe('preset dependency check', () => {
  it('counts installed plug-ins and the installed files of built-in marketplace models only', async () => {
    const { registry } = await load();
    const builtIn = registry.MARKETPLACE_MODELS[0].variants[0].filename;
    const otherBuiltIn = registry.MARKETPLACE_MODELS[1].variants[0].filename;
    const { pipelinePresetManager, registry: live } = await load({
      list_plugins: () => [{ manifest: { id: 'glow' }, path: '/p/glow', installed: true }],
      check_marketplace_models_installed: () => [{ filename: builtIn }, { filename: 'hub-only.onnx' }],
    });
    live.setDynamicMarketplaceModels([
      { id: 'hub', name: 'Hub', category: 'upscaling', architecture: 'x', scale: 1, description: '', compatible: true, tags: [], variants: [{ id: 'h', label: 'h', filename: 'hub-only.onnx', format: 'onnx', sizeMb: 1, downloadUrl: 'https://x/h.onnx', fp16: false, recommended: false }] },
    ]);
    const result = await pipelinePresetManager.checkDependencies({
      requiredPlugins: ['sharpen', 'glow', 'Glow', 'sharpen'],
      requiredModels: [builtIn, builtIn.toUpperCase(), 'hub-only.onnx', otherBuiltIn],
    });
    expect(result).toEqual({ missingPlugins: ['sharpen', 'Glow', 'sharpen'], missingModels: [builtIn.toUpperCase(), 'hub-only.onnx', otherBuiltIn] });
  });
});
