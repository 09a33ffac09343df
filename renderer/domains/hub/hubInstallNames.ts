/**
 * The names an inline hub install writes to disk, checked before the user is asked to agree: the
 * plug-in id, its entry script and every file path must stay inside the plug-in's own folder, by
 * the same rules the back end installs with. A plan that breaks them is refused in the consent
 * dialog, with the rule it breaks, instead of being offered.
 */
import type { PluginInstallPlan } from './hubInstall';

const MAX_ID_LENGTH = 128;
const isSeparator = (c: string | undefined) => c === '/' || c === '\\';
const components = (path: string) => path.split(/[\\/]/).filter((part) => part !== '');
const windowsAbsolute = (path: string) => /^[A-Za-z]:[\\/]/.test(path) || (isSeparator(path[0]) && isSeparator(path[1]));

export function filePathProblem(path: string): string | null {
  if (path.trim() === '') return 'File path cannot be empty';
  if (windowsAbsolute(path)) return `Absolute file paths are not allowed: ${path}`;
  if (isSeparator(path[0]) || /^[A-Za-z]:/.test(path) || components(path).includes('..')) return `Path traversal is not allowed: ${path}`;
  return null;
}

export function pluginIdProblem(id: string): string | null {
  if (id === '') return 'Plugin id cannot be empty';
  if (id.length > MAX_ID_LENGTH) return 'Plugin id is too long';
  if (/[\\/]/.test(id) || id.includes('..') || id === '.') return `Plugin id contains invalid path characters: ${id}`;
  if (!/^[A-Za-z0-9._-]+$/.test(id)) return `Plugin id contains unsupported characters: ${id}`;
  return null;
}

export function entryScriptProblem(entry: string): string | null {
  if (isSeparator(entry[0]) || windowsAbsolute(entry)) return `Plugin entry script must be a relative path: ${entry}`;
  if (components(entry).includes('..')) return `Plugin entry script cannot contain '..': ${entry}`;
  const name = components(entry).at(-1) ?? '';
  if (!/^[^.].*\.py$/.test(name)) return `Plugin entry script must point to a .py file: ${entry}`;
  return null;
}

const nonBlank = (value: unknown): string | null => (typeof value === 'string' && value.trim() !== '' ? value : null);

/** The first rule the plan's names break, or null; a pinned package is checked when it is unpacked. */
export function planNameProblem(plan: PluginInstallPlan): string | null {
  if (plan.source.kind !== 'inline') return null;
  const { manifest, files, manifestId } = plan.source;
  const entry = nonBlank(manifest.entry_script) ?? nonBlank(manifest.script) ?? 'main.py';
  return pluginIdProblem(manifestId) ?? entryScriptProblem(entry) ?? Object.keys(files).map(filePathProblem).find((p) => p !== null) ?? null;
}
