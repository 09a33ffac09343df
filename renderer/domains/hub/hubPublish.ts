/**
 * Publishing a local plug-in or preset as a new hub listing: the checks of
 * the publish form, the README found among the plug-in's files, and what is
 * handed to the catalog.
 */

import type { PluginInfo } from '../plugins/pluginManager';
import type { HubPreset } from './hubPageTypes';

export type PublishKind = 'effect' | 'engine' | 'pipeline';

export const SLUG_AND_TITLE_TEXT = 'Enter both slug and title before publishing.';
export const SELECT_PLUGIN_TEXT = 'Select a local plugin to publish.';
export const PLUGIN_NOT_FOUND_TEXT = 'Selected plugin not found.';
export const NOT_EFFECT_TEXT = 'Selected plugin is not an effect script.';
export const NOT_ENGINE_TEXT = 'Selected plugin is not an engine/inference module.';
export const SELECT_PRESET_TEXT = 'Select a local preset before publishing.';

/** A plug-in installed on this machine, as the plug-in manager lists it. */
export type LocalPlugin = Pick<PluginInfo, 'manifest'>;

export interface PublishForm {
  kind: PublishKind;
  pluginId: string;
  presetId: string;
  slug: string;
  title: string;
  longDescription: string;
  sourceRepoUrl: string;
}

export interface PluginSubmission {
  slug: string;
  title: string;
  summary: string;
  tags: string[];
  manifest: Record<string, unknown>;
  files: Record<string, string>;
  version: string;
  extraMetadata: Record<string, unknown>;
}

export interface PublishDeps {
  plugins: LocalPlugin[];
  presets: HubPreset[];
  readPluginFiles(pluginId: string): Promise<Record<string, string>>;
  submitEffectListing(submission: PluginSubmission): Promise<unknown>;
  submitEngineListing(submission: PluginSubmission): Promise<unknown>;
  submitPipelineListing(slug: string, title: string, summary: string, tags: string[], preset: HubPreset): Promise<unknown>;
  /** Shows the files that will become public with the listing; resolves true when the user agrees. */
  confirmFiles(pluginName: string, paths: string[]): Promise<boolean>;
}

/** A form problem that stops the publish before anything is read or sent. */
export class PublishStop extends Error {}

/** The README among a plug-in's files: readme.md at the top of its folder (any letter case), trimmed; null when none or blank. */
export function readmeOf(files: Record<string, string>): string | null {
  for (const [path, content] of Object.entries(files)) {
    const lower = path.toLowerCase();
    if (lower === 'readme.md' || lower.endsWith('/readme.md')) {
      const trimmed = String(content).trim();
      return trimmed === '' ? null : trimmed;
    }
  }
  return null;
}

/**
 * Publishes the chosen item; false when the user did not accept the file list.
 * Throws `PublishStop` for the form's own checks, an Error for the plug-in
 * checks, and passes on the failures of reading and submitting.
 */
export async function publishListing(deps: PublishDeps, form: PublishForm): Promise<boolean> {
  const slug = form.slug.trim();
  const title = form.title.trim();
  if (!slug || !title) throw new PublishStop(SLUG_AND_TITLE_TEXT);

  if (form.kind === 'pipeline') {
    const preset = deps.presets.find((entry) => entry.id === form.presetId);
    if (!preset) throw new PublishStop(SELECT_PRESET_TEXT);
    const summary = preset.description ? preset.description : `Pipeline preset: ${preset.name}`;
    await deps.submitPipelineListing(slug, title, summary, Array.isArray(preset.tags) ? preset.tags : [], preset);
    return true;
  }

  if (!form.pluginId) throw new PublishStop(SELECT_PLUGIN_TEXT);
  const plugin = deps.plugins.find((entry) => entry.manifest.id === form.pluginId);
  if (!plugin) throw new Error(PLUGIN_NOT_FOUND_TEXT);
  const { manifest } = plugin;
  if (form.kind === 'effect' && manifest.kind !== 'effect') throw new Error(NOT_EFFECT_TEXT);
  if (form.kind === 'engine' && manifest.kind !== 'inference') throw new Error(NOT_ENGINE_TEXT);

  // Plug-in folders list their files with the platform's separator; only a README at the top counts.
  const read = await deps.readPluginFiles(manifest.id);
  if (!(await deps.confirmFiles(manifest.name || manifest.id, Object.keys(read)))) return false;
  const files: Record<string, string> = {};
  for (const [path, content] of Object.entries(read)) files[path.replace(/\\/g, '/')] = content;
  const readme = readmeOf(Object.fromEntries(Object.entries(files).filter(([path]) => !path.includes('/'))));

  const extraMetadata: Record<string, unknown> = {};
  const longDescription = form.longDescription.trim();
  if (longDescription) extraMetadata.longDescription = longDescription;
  if (readme) extraMetadata.readmeMarkdown = readme;
  const repoUrl = form.sourceRepoUrl.trim();
  if (repoUrl) extraMetadata.source = { provider: 'github', repoUrl };

  const summary = manifest.description ? manifest.description : `${form.kind === 'effect' ? 'Effect: ' : 'Engine: '}${manifest.name ?? ''}`;
  const submission: PluginSubmission = {
    slug,
    title,
    summary,
    tags: [manifest.category, manifest.kind].filter((tag): tag is string => typeof tag === 'string'),
    manifest: manifest as unknown as Record<string, unknown>,
    files: read,
    version: typeof manifest.version === 'string' ? manifest.version : '',
    extraMetadata,
  };
  if (form.kind === 'effect') await deps.submitEffectListing(submission);
  else await deps.submitEngineListing(submission);
  return true;
}
