/**
 * The runtime packages that are installed, as the dependency manager's package
 * listing marks them. While the dependency manager cannot answer (its command
 * is missing or failed), the list is unknown and the runtime filters keep every
 * option. The dependency panel's listings keep it current: a package installed
 * or removed there changes what the screens offer at once.
 */

import { useEffect } from 'react';
import { createStore, type StoreListener } from '../../../../utils/createStore';
import { useStore } from '../../../../utils/useStore';
import { listPackages, type DependencyPackageDef } from '../../../../frontendCommandBridge';
import { subscribeDependencies } from '../../../dependencies/dependencyStore';

export interface RuntimeDependencyState {
  /** Installed package ids, in listing order; null while unknown. */
  installedPackageIds: string[] | null;
}

const store = createStore<RuntimeDependencyState>({ installedPackageIds: null });
let inFlight: Promise<void> | null = null;
let loaded = false;

export function getRuntimeDependencyState(): RuntimeDependencyState {
  return store.get();
}

export function setInstalledPackageIds(ids: string[] | null): void {
  store.update({ installedPackageIds: ids });
}

export function subscribeRuntimeDependencies(listener: StoreListener<RuntimeDependencyState>): () => void {
  return store.subscribe(listener);
}

function installedIds(packages: readonly DependencyPackageDef[]): string[] {
  return packages.filter((p) => p.installed).map((p) => p.id);
}

/** Loads the installed ids once (again with `force`); callers during a load share it. Never rejects. */
export function refreshRuntimeDependencies(force = false): Promise<void> {
  if (inFlight) return inFlight;
  if (loaded && !force) return Promise.resolve();
  inFlight = listPackages()
    .then((packages) => {
      if (Array.isArray(packages)) {
        setInstalledPackageIds(installedIds(packages));
        loaded = true;
      }
    })
    .catch((error: unknown) => {
      console.warn('[RuntimeDependencies] Installed packages unknown:', error);
    })
    .finally(() => {
      inFlight = null;
    });
  return inFlight;
}

// Every listing the dependency panel loads (after an install or a removal too) says what is
// installed now.
let lastListing: readonly DependencyPackageDef[] | null = null;
subscribeDependencies((state) => {
  if (state.packages === lastListing || state.packages.length === 0) return;
  lastListing = state.packages;
  setInstalledPackageIds(installedIds(state.packages));
  loaded = true;
});

export function resetRuntimeDependencies(): void {
  inFlight = null;
  loaded = false;
  lastListing = null;
  store.reset();
}

/** The current state, loaded once when first used and followed on every change. */
export function useRuntimeDependencyState(): RuntimeDependencyState {
  useEffect(() => {
    void refreshRuntimeDependencies();
  }, []);
  return useStore(store);
}
