/**
 * The runtime packages that are installed, as the dependency manager reports
 * them. While the dependency manager cannot answer (its command is missing or
 * failed), the list is unknown and the runtime filters keep every option.
 */

import { useEffect, useSyncExternalStore } from 'react';
import { createStore, type StoreListener } from '../../../../utils/createStore';
import { getInstalledDependencies } from '../../../../frontendCommandBridge';

export interface RuntimeDependencyState {
  /** Installed package ids; null while unknown. */
  installedPackageIds: string[] | null;
}

const store = createStore<RuntimeDependencyState>({ installedPackageIds: null });
let refreshed: Promise<void> | null = null;

export function getRuntimeDependencyState(): RuntimeDependencyState {
  return store.get();
}

export function setInstalledPackageIds(ids: string[] | null): void {
  store.update({ installedPackageIds: ids });
}

export function subscribeRuntimeDependencies(listener: StoreListener<RuntimeDependencyState>): () => void {
  return store.subscribe(listener);
}

/** Asks the dependency manager once; later calls share that answer. */
export function refreshRuntimeDependencies(): Promise<void> {
  refreshed ??= getInstalledDependencies()
    .then((installed: Record<string, unknown> | null) => {
      if (installed && typeof installed === 'object') setInstalledPackageIds(Object.keys(installed));
    })
    .catch((error: unknown) => {
      console.warn('[RuntimeDependencies] Installed packages unknown:', error);
    });
  return refreshed;
}

export function resetRuntimeDependencies(): void {
  refreshed = null;
  store.reset();
}

/** The current state, refreshed once when first used and followed on every change. */
export function useRuntimeDependencyState(): RuntimeDependencyState {
  useEffect(() => {
    void refreshRuntimeDependencies();
  }, []);
  return useSyncExternalStore(subscribeRuntimeDependencies, getRuntimeDependencyState, getRuntimeDependencyState);
}
