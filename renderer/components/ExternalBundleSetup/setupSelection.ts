/** The selection screen's lists: what can be installed, split into runtime packages and upstream repos. */

import type { DependencyPackageDef } from '../../frontendCommandBridge';

export function splitInstallable(packages: DependencyPackageDef[]) {
  const installable = packages.filter((p) => !p.installed && !p.disabled);
  const upstream = installable.filter((p) => p.id.startsWith('upstream-repo-'));
  const runtime = installable.filter((p) => !p.id.startsWith('upstream-repo-'));
  return { installable, upstream, runtime };
}

/**
 * The selection after the installable list changed: the chosen ids that are
 * still installable, or else every required or recommended one.
 */
export function defaultSelection(current: string[], installable: DependencyPackageDef[]): string[] {
  const ids = new Set(installable.map((p) => p.id));
  const kept = current.filter((id) => ids.has(id));
  if (kept.length > 0) return kept;
  return installable.filter((p) => p.required || p.recommended).map((p) => p.id);
}
