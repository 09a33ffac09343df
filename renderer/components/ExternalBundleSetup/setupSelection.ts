/** The selection screen's lists: what can be installed, split into runtime packages and upstream repos, and what suits this machine. */

import type { DependencyPackageDef } from '../../frontendCommandBridge';
import type { GpuState } from '../../domains/gpu';
import { backendsNeedingPackage, hardwareNeedOf, isEngineSupported } from '../../domains/models/engineCompat';

export function splitInstallable(packages: DependencyPackageDef[]) {
  const installable = packages.filter((p) => !p.installed && !p.disabled);
  const upstream = installable.filter((p) => p.id.startsWith('upstream-repo-'));
  const runtime = installable.filter((p) => !p.id.startsWith('upstream-repo-'));
  return { installable, upstream, runtime };
}

/**
 * What a package needs of this machine that it lacks ("an NVIDIA GPU"), or null when the machine
 * can use it: a package that only backends this hardware cannot run need is of no use here.
 */
export function missingHardware(p: DependencyPackageDef, gpu: GpuState, windows: boolean): string | null {
  const backends = backendsNeedingPackage(p.id);
  if (backends.length === 0 || backends.some((backend) => isEngineSupported(backend, gpu, windows))) return null;
  return hardwareNeedOf(backends[0]!) ?? 'other hardware';
}

/** The bytes a package downloads, by the catalog's estimates of its parts for this machine. */
export const packageBytes = (p: DependencyPackageDef): number => p.dependencies.reduce((sum, d) => sum + (d.sizeEstimate || 0), 0);

/** The packages a first install starts with: every required one and the recommended ones this machine can use. */
export function preselected(installable: DependencyPackageDef[], usable: (p: DependencyPackageDef) => boolean): string[] {
  return installable.filter((p) => p.required || (p.recommended && usable(p))).map((p) => p.id);
}

/**
 * The selection after the installable list changed: the chosen ids that are
 * still installable, or else the preselected ones.
 */
export function defaultSelection(current: string[], installable: DependencyPackageDef[], usable: (p: DependencyPackageDef) => boolean = () => true): string[] {
  const ids = new Set(installable.map((p) => p.id));
  const kept = current.filter((id) => ids.has(id));
  if (kept.length > 0) return kept;
  return preselected(installable, usable);
}
