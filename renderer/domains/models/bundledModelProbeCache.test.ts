import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeInternals, type InvokeImpl } from '../../test/fakeShell';

type CacheModule = typeof import('./bundledModelProbeCache');

const DAY_MS = 86_400_000;
const LIST_KEY = 'tavro-bundled-model-list-cache-v1';
const SCALE_KEY = 'tavro-bundled-model-scale-cache-v1';

// A fresh page life: the module loaded anew, inside the shell when `invoke` is given.
async function freshModule(invoke?: InvokeImpl): Promise<{ cache: CacheModule; calls: string[] }> {
  vi.resetModules();
  delete window.__TAVRO_SHELL_INTERNALS__;
  delete window.__TAVRO_SHELL__;
  const calls: string[] = [];
  if (invoke)
    installFakeInternals(async (cmd, args) => {
      calls.push(`${cmd} ${String(args?.engine)}`);
      return invoke(cmd, args);
    });
  return { cache: await import('./bundledModelProbeCache'), calls };
}

const store = (key: string, data: unknown, ts?: unknown) => localStorage.setItem(key, JSON.stringify(ts === undefined ? { data } : { ts, data }));

beforeEach(() => {
  localStorage.clear();
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  delete window.__TAVRO_SHELL_INTERNALS__;
});

describe('bundled model probe cache', () => {
  it('reads storage until it expires; outside the shell the warm-up sends nothing', async () => {
    const cases: { what: string; stored: string | null; scales: object }[] = [
      { what: 'fresh', stored: JSON.stringify({ ts: Date.now() - DAY_MS, data: { esrgan: { 'a.onnx': ['2x'] } } }), scales: { esrgan: { 'a.onnx': ['2x'] } } },
      { what: 'eight days old', stored: JSON.stringify({ ts: Date.now() - 8 * DAY_MS, data: { esrgan: { 'a.onnx': ['2x'] } } }), scales: {} },
      { what: 'without a time', stored: JSON.stringify({ data: { cugan: { 'b.onnx': ['3x'] } } }), scales: { cugan: { 'b.onnx': ['3x'] } } },
      { what: 'a time that is no number', stored: JSON.stringify({ ts: '0', data: { span: {} } }), scales: { span: {} } },
      { what: 'not JSON', stored: '{not json', scales: {} },
      { what: 'data that is no object', stored: JSON.stringify({ ts: Date.now(), data: 5 }), scales: {} },
      { what: 'nothing stored', stored: null, scales: {} },
    ];
    for (const c of cases) {
      localStorage.clear();
      if (c.stored !== null) localStorage.setItem(SCALE_KEY, c.stored);
      const { cache, calls } = await freshModule();
      expect(cache.bundledModelCacheState.get().modelScalesByEngine, c.what).toEqual(c.scales);
      await expect(cache.startBundledModelProbeWarmup(0)).resolves.toBeUndefined();
      await vi.runAllTimersAsync();
      expect(calls, c.what).toEqual([]);
    }
  });

  it('warms up once, after the first delay: lists together, then one probe per engine, each answer shown at once', async () => {
    store(SCALE_KEY, { cugan: { 'old.onnx': ['2x'] } });
    const { cache, calls } = await freshModule(async (cmd, args) => {
      const engine = String(args?.engine);
      if (cmd === 'list_bundled_models_for_engine') {
        if (engine === 'span') throw 'no such folder';
        return [`${engine}-1.onnx`];
      }
      if (engine === 'cugan') return new Promise(() => {}); // never answers
      if (engine === 'esrgan') return [{ filename: 'e.onnx', supported_scales: ['2x', '4x'] }, { filename: 'e.onnx', supported_scales: ['4x'] }];
      if (engine === 'safmn') return [{ filename: 's.onnx' }];
      if (engine === 'waifu2x') throw 'probe failed';
      return [];
    });
    const seen: { lists: number; scales: string[] }[] = [];
    const stop = cache.bundledModelCacheState.subscribe((snapshot) =>
      seen.push({ lists: Object.keys(snapshot.modelsByEngine).length, scales: Object.keys(snapshot.modelScalesByEngine) }),
    );
    expect(cache.bundledModelCacheState.get()).toEqual({ modelsByEngine: {}, modelScalesByEngine: { cugan: { 'old.onnx': ['2x'] } } });

    const first = cache.startBundledModelProbeWarmup();
    expect(cache.startBundledModelProbeWarmup(0)).toBe(first);
    await vi.advanceTimersByTimeAsync(11_999);
    expect(calls).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls.filter((call) => call.startsWith('list_'))).toHaveLength(12);
    await vi.advanceTimersByTimeAsync(cache.PER_ENGINE_PROBE_TIMEOUT_MS * 2);
    await first;

    const snapshot = cache.bundledModelCacheState.get();
    expect(snapshot.modelsByEngine.span).toEqual([]);
    expect(snapshot.modelsByEngine.esrgan).toEqual(['esrgan-1.onnx']);
    expect(Object.keys(snapshot.modelsByEngine)).toEqual(cache.UPSCALING_ENGINES);
    expect(snapshot.modelScalesByEngine.esrgan).toEqual({ 'e.onnx': ['4x'] });
    expect(snapshot.modelScalesByEngine.cugan).toEqual({ 'old.onnx': ['2x'] }); // timed out: the stored scales stay
    expect(snapshot.modelScalesByEngine.safmn).toEqual({ 's.onnx': [] });
    expect(snapshot.modelScalesByEngine.waifu2x).toBeUndefined();
    // Probes one after the other, in engine order, the later engines still asked after cugan's silence.
    expect(calls.filter((call) => call.startsWith('probe_')).map((call) => call.split(' ')[1])).toEqual(cache.UPSCALING_ENGINES);
    // Listed, then one snapshot per engine that answered (all but cugan and waifu2x).
    expect(seen).toHaveLength(1 + 10);
    expect(seen[0]).toEqual({ lists: 12, scales: ['cugan'] });
    expect(JSON.parse(localStorage.getItem(SCALE_KEY)!).data.esrgan).toEqual({ 'e.onnx': ['4x'] });
    expect(JSON.parse(localStorage.getItem(LIST_KEY)!).data.esrgan).toEqual(['esrgan-1.onnx']);

    stop();
    calls.length = 0;
    await cache.startBundledModelProbeWarmup(0);
    await vi.runAllTimersAsync();
    expect(calls).toEqual([]);
    expect(seen).toHaveLength(11);
  });

  it('keeps new data in memory when storage refuses writes', async () => {
    const { cache } = await freshModule(async (cmd, args) =>
      cmd === 'list_bundled_models_for_engine' ? [`${String(args?.engine)}.onnx`] : [{ filename: 'x.onnx', supported_scales: ['2x'] }],
    );
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    const last: unknown[] = [];
    cache.bundledModelCacheState.subscribe((snapshot) => last.push(snapshot));
    const done = cache.startBundledModelProbeWarmup(0);
    await vi.runAllTimersAsync();
    await done;
    expect(cache.bundledModelCacheState.get().modelsByEngine.cugan).toEqual(['cugan.onnx']);
    expect(last.at(-1)).toMatchObject({ modelScalesByEngine: { waifu2x: { 'x.onnx': ['2x'] } } });
    expect(localStorage.getItem(LIST_KEY)).toBeNull();
  });
});
