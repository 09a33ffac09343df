// @vitest-environment jsdom
import { act, renderHook } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';

type SettingsModule = typeof import('./settingsStore');

async function loadSettings(): Promise<SettingsModule> {
  vi.resetModules();
  return import('./settingsStore');
}

const stored = () => JSON.parse(window.localStorage.getItem('tavro-settings') ?? 'null');

beforeEach(() => {
  window.localStorage.clear();
});

describe('settings store: first load and migration', () => {
  it('with nothing stored answers exactly the defaults and stores them', async () => {
    const settings = await loadSettings();
    expect(settings.getSettings()).toEqual(settings.DEFAULT_SETTINGS);
    expect(Object.keys(settings.DEFAULT_SETTINGS)).toHaveLength(38);
    expect(stored()).toEqual(settings.DEFAULT_SETTINGS);
  });

  it('migrates only the typed members of the former record and removes it', async () => {
    window.localStorage.setItem(
      'quillop-settings',
      JSON.stringify({ fp16: false, numStreams: '4', theme: 'blue', previewHdrMode: 'tonemap', tileRes: 7, vramLimit: 50 }),
    );
    const settings = await loadSettings();
    const record = settings.getSettings();
    expect(record.fp16).toBe(false);
    expect(record.numStreams).toBe(2);
    expect(record.theme).toBe('dark');
    expect(record.previewHdrMode).toBe('tonemap');
    expect(record.tileRes).toBe('512x512');
    expect(record.vramLimit).toBe(0);
    expect(window.localStorage.getItem('quillop-settings')).toBeNull();
    expect(stored().fp16).toBe(false);
  });

  it.each([
    ['unparsable text', '{not json'],
    ['an empty text', ''],
  ])('leaves a former record of %s in place and applies the defaults', async (_name, text) => {
    window.localStorage.setItem('quillop-settings', text);
    const settings = await loadSettings();
    expect(settings.getSettings()).toEqual(settings.DEFAULT_SETTINGS);
    expect(window.localStorage.getItem('quillop-settings')).toBe(text);
  });

  it('neither reads nor removes the former record when a current one exists', async () => {
    window.localStorage.setItem('quillop-settings', JSON.stringify({ fp16: false }));
    window.localStorage.setItem('tavro-settings', JSON.stringify({ numStreams: 3 }));
    const settings = await loadSettings();
    expect(settings.getSettings().fp16).toBe(true);
    expect(settings.getSettings().numStreams).toBe(3);
    expect(window.localStorage.getItem('quillop-settings')).not.toBeNull();
  });

  it.each([
    ['ssim', 'accurate'],
    ['ciede2000', 'accurate'],
    ['fast', 'fast'],
    ['something', 'off'],
    [42, 'off'],
  ])('a stored de-duplication mode %j reads as %s and is saved so', async (mode, expected) => {
    window.localStorage.setItem('tavro-settings', JSON.stringify({ dedupMode: mode }));
    const settings = await loadSettings();
    expect(settings.getSettings().dedupMode).toBe(expected);
    expect(stored().dedupMode).toBe(expected);
  });
});

describe('settings readers', () => {
  it.each([
    ['640x360', [640, 360]],
    ['640 x 360px', [640, 360]],
    ['wide', [512, 512]],
    ['1024', [1024, 512]],
  ])('getTileDimensions reads the tile size %j as %j', async (tileRes, expected) => {
    const settings = await loadSettings();
    settings.updateSettings({ tileRes });
    expect(settings.getTileDimensions()).toEqual(expected);
  });

  it('resource limits carry the three settings under their request names', async () => {
    const settings = await loadSettings();
    settings.updateSettings({ cpuPriority: 'low', vramLimit: 80, ramLimit: 4096 });
    expect(settings.getResourceLimits()).toEqual({ cpu_priority: 'low', vram_limit_pct: 80, ram_limit_mb: 4096 });
  });

  it('check box and numeric readers take known ids from the settings and others from the page or session', async () => {
    const settings = await loadSettings();
    settings.updateSettings({ fp16: false, numStreams: 4 });
    expect(settings.getCheckboxValue('fp16-check', true)).toBe(false);
    expect(settings.getNumericInputValue('num-streams', 1)).toBe(4);
    window.sessionStorage.setItem('trim-check', 'true');
    expect(settings.getCheckboxValue('trim-check')).toBe(true);
    expect(settings.getCheckboxValue('hwencode-check', true)).toBe(true);
    const input = document.createElement('input');
    input.id = 'denoise-strength';
    input.value = 'abc';
    document.body.append(input);
    expect(settings.getNumericInputValue('denoise-strength', 20)).toBe(20);
    input.value = '12.5';
    expect(settings.getNumericInputValue('denoise-strength', 20)).toBe(12.5);
    input.remove();
  });
});

describe('useSettings', () => {
  it('follows the settings record without a provider and writes changes back to the store', async () => {
    vi.resetModules();
    const { useSettings } = await import('./useSettings');
    const store = await import('./settingsStore');
    const { result } = renderHook(() => useSettings());
    expect(result.current.settings.discordRpc).toBe(store.getSettings().discordRpc);
    act(() => result.current.updateSettings({ discordRpc: !result.current.settings.discordRpc }));
    expect(result.current.settings.discordRpc).toBe(store.getSettings().discordRpc);
    act(() => store.updateSettings({ fp16: !store.getSettings().fp16 }));
    expect(result.current.settings.fp16).toBe(store.getSettings().fp16);
  });
});
