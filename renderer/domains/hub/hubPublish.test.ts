import { describe, expect, it, vi } from 'vitest';
import {
  NOT_ENGINE_TEXT,
  NOT_EFFECT_TEXT,
  PLUGIN_NOT_FOUND_TEXT,
  publishListing,
  SELECT_PLUGIN_TEXT,
  SELECT_PRESET_TEXT,
  SLUG_AND_TITLE_TEXT,
  type PublishDeps,
  type PublishForm,
} from './hubPublish';
import type { HubPreset } from './hubPageTypes';

const FORM: PublishForm = { kind: 'effect', pluginId: 'glow', presetId: '', slug: ' glow-v1 ', title: ' Glow ', longDescription: '', sourceRepoUrl: '' };

const PRESET = { id: 'p1', name: 'Night', description: '', tags: ['dark'], steps: [] } as unknown as HubPreset;

function deps(files: Record<string, string> = { 'glow.py': 'x' }, { agree = true } = {}) {
  const plugins = [
    { manifest: { id: 'glow', name: 'Glow', kind: 'effect', description: '', category: 'color', version: '1.2.0' } },
    { manifest: { id: 'turbo', name: 'Turbo', kind: 'inference', description: 'Fast.', version: '3.0.0' } },
  ];
  const value: PublishDeps = {
    plugins,
    presets: [PRESET],
    readPluginFiles: vi.fn(async () => files),
    submitEffectListing: vi.fn(async () => 'id'),
    submitEngineListing: vi.fn(async () => 'id'),
    submitPipelineListing: vi.fn(async () => 'id'),
    confirmFiles: vi.fn(async () => agree),
  };
  return value;
}

describe('publishing', () => {
  it.each([
    ['a slug of spaces', { slug: '   ' }, SLUG_AND_TITLE_TEXT],
    ['no plug-in chosen', { pluginId: '' }, SELECT_PLUGIN_TEXT],
    ['a plug-in no longer installed', { pluginId: 'gone' }, PLUGIN_NOT_FOUND_TEXT],
    ['an effect published as an engine', { kind: 'engine' as const }, NOT_ENGINE_TEXT],
    ['an engine published as an effect', { pluginId: 'turbo' }, NOT_EFFECT_TEXT],
    ['no preset chosen', { kind: 'pipeline' as const }, SELECT_PRESET_TEXT],
  ])('stops for %s before anything is read or sent', async (_case, change, text) => {
    const d = deps();
    await expect(publishListing(d, { ...FORM, ...change })).rejects.toThrow(text);
    expect(d.readPluginFiles).not.toHaveBeenCalled();
    expect(d.submitEffectListing).not.toHaveBeenCalled();
    expect(d.submitPipelineListing).not.toHaveBeenCalled();
  });

  it('sends an effect with its top-level README, the fallback summary and its tags', async () => {
    const d = deps({ 'glow.py': 'x', 'Readme.MD': '\n  # Glow\n\n' });
    await expect(publishListing(d, { ...FORM, longDescription: ' Long. ', sourceRepoUrl: ' https://github.com/o/r ' })).resolves.toBe(true);
    expect(d.confirmFiles).toHaveBeenCalledWith('Glow', ['glow.py', 'Readme.MD']);
    expect(d.submitEffectListing).toHaveBeenCalledWith({
      slug: 'glow-v1',
      title: 'Glow',
      summary: 'Effect: Glow',
      tags: ['color', 'effect'],
      manifest: d.plugins[0].manifest,
      files: { 'glow.py': 'x', 'Readme.MD': '\n  # Glow\n\n' },
      version: '1.2.0',
      extraMetadata: { longDescription: 'Long.', readmeMarkdown: '# Glow', source: { provider: 'github', repoUrl: 'https://github.com/o/r' } },
    });
  });

  it.each([
    ['a README only in a sub-folder (platform separator)', { 'sub\\README.md': '# Sub' }],
    ['a README only in a sub-folder', { 'sub/README.md': '# Sub' }],
    ['a blank README', { 'README.md': '  \n' }],
  ])('sends no README for %s, and no source for a URL of spaces', async (_case, files) => {
    const d = deps(files);
    await publishListing(d, { ...FORM, pluginId: 'turbo', kind: 'engine', sourceRepoUrl: '   ' });
    expect(vi.mocked(d.submitEngineListing).mock.calls[0][0]).toMatchObject({ summary: 'Fast.', tags: ['inference'], extraMetadata: {} });
  });

  it('sends nothing when the user does not accept the file list', async () => {
    const d = deps({ 'glow.py': 'x' }, { agree: false });
    await expect(publishListing(d, FORM)).resolves.toBe(false);
    expect(d.submitEffectListing).not.toHaveBeenCalled();
  });

  it('sends a preset with its fallback summary and tags, without the long description', async () => {
    const d = deps();
    await publishListing(d, { ...FORM, kind: 'pipeline', presetId: 'p1', longDescription: 'ignored' });
    expect(d.submitPipelineListing).toHaveBeenCalledWith('glow-v1', 'Glow', 'Pipeline preset: Night', ['dark'], PRESET);
  });
});
