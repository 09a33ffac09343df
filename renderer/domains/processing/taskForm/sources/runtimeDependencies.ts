/**
 * The runtime packages that are installed, as the dependency manager's package
 * listing marks them. The listing itself is the dependency store's; this reads
 * it. While the dependency manager cannot answer (its command is missing or
 * failed), the list is unknown and the runtime filters keep every option. Every
 * listing the store takes (after an install or a removal in the dependency
 * panel too) changes what the screens offer at once.
 */

import { useEffect } from 'react';
import type { StoreListener } from '../../../../utils/createStore';
import { deriveStore } from '../../../../utils/deriveStore';
import { useStore, type ReadableStore } from '../../../../utils/useStore';
import type { DependencyPackageDef } from '../../../../frontendCommandBridge';
import { dependencyState, ensureDependencyListing } from '../../../dependencies/dependencyStore';

export interface RuntimeDependencyState {
  /** Installed package ids, in listing order; null while unknown. */
  installedPackageIds: string[] | null;
}

const UNKNOWN: RuntimeDependencyState = { installedPackageIds: null };

/** One answer per listing, so that a reader sees the same record until the listing changes. */
const runtimeState = deriveStore(
  dependencyState,
  (state) => (state.listed ? state.packages : null),
  (packages: readonly DependencyPackageDef[] | null): RuntimeDependencyState =>
    packages === null ? UNKNOWN : { installedPackageIds: packages.filter((p) => p.installed).map((p) => p.id) },
);

export function getRuntimeDependencyState(): RuntimeDependencyState {
  return runtimeState.get();
}

export function subscribeRuntimeDependencies(listener: StoreListener<RuntimeDependencyState>): () => void {
  return runtimeState.subscribe(listener);
}

/** The installed runtime packages, to follow with `useStore`. */
export const runtimeDependencies: ReadableStore<RuntimeDependencyState> = runtimeState;

/** Loads the listing once (callers during a load share it). Never rejects. */
export function refreshRuntimeDependencies(): Promise<void> {
  return ensureDependencyListing().then(
    () => undefined,
    (error: unknown) => console.warn('[RuntimeDependencies] Installed packages unknown:', error),
  );
}

/** The current state, loaded once when first used and followed on every change. */
export function useRuntimeDependencyState(): RuntimeDependencyState {
  useEffect(() => {
    void refreshRuntimeDependencies();
  }, []);
  return useStore(runtimeDependencies);
}
