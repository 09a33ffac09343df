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
import { useStore, type ReadableStore } from '../../../../utils/useStore';
import type { DependencyPackageDef } from '../../../../frontendCommandBridge';
import { dependencyState, ensureDependencyListing, type DependencyStoreState } from '../../../dependencies/dependencyStore';

export interface RuntimeDependencyState {
  /** Installed package ids, in listing order; null while unknown. */
  installedPackageIds: string[] | null;
}

const UNKNOWN: RuntimeDependencyState = { installedPackageIds: null };

/** One answer per listing, so that a reader sees the same record until the listing changes. */
const answers = new WeakMap<readonly DependencyPackageDef[], RuntimeDependencyState>();

function runtimeStateOf(state: DependencyStoreState): RuntimeDependencyState {
  if (!state.listed) return UNKNOWN;
  let answer = answers.get(state.packages);
  if (!answer) {
    answer = { installedPackageIds: state.packages.filter((p) => p.installed).map((p) => p.id) };
    answers.set(state.packages, answer);
  }
  return answer;
}

export function getRuntimeDependencyState(): RuntimeDependencyState {
  return runtimeStateOf(dependencyState.get());
}

export function subscribeRuntimeDependencies(listener: StoreListener<RuntimeDependencyState>): () => void {
  let last = getRuntimeDependencyState();
  return dependencyState.subscribe((state) => {
    const next = runtimeStateOf(state);
    if (next === last) return;
    last = next;
    listener(next);
  });
}

/** The installed runtime packages, to follow with `useStore`. */
export const runtimeDependencies: ReadableStore<RuntimeDependencyState> = { get: getRuntimeDependencyState, subscribe: subscribeRuntimeDependencies };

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
