/**
 * The dependency panel's data: the package listing, the readiness status, the
 * last install progress event and the last failure, shared by every place the
 * panel is shown and kept for the life of the page.
 */

import {
  checkDependencyStatus,
  installPackages,
  listPackages,
  onDependencyInstallProgress,
  uninstallPackages,
  type DependencyInstallProgress,
  type DependencyPackageDef,
  type DependencyStatus,
} from '../../frontendCommandBridge';
import { createStore, type StoreListener } from '../../utils/createStore';
import type { ReadableStore } from '../../utils/useStore';
import { failureText } from '../../utils/failureText';

export interface DependencyStoreState {
  packages: DependencyPackageDef[];
  status: DependencyStatus | null;
  progress: DependencyInstallProgress | null;
  loading: boolean;
  error: string | null;
}

const store = createStore<DependencyStoreState>({ packages: [], status: null, progress: null, loading: false, error: null });

let subscription: Promise<unknown> | null = null;
// Set and cleared synchronously: `loading` may reach the screen a frame late.
let dependencyMutationInFlight = false;

function ensureProgressSubscription(): void {
  subscription ??= onDependencyInstallProgress((progress) => store.update({ progress })).catch((failure: unknown) => {
    subscription = null;
    console.warn('[Dependencies] Progress events unavailable:', failure);
  });
}

export function getDependencyState(): DependencyStoreState {
  return store.get();
}

/** The dependency manager's record, to follow with `useStore`. */
export const dependencyState: ReadableStore<DependencyStoreState> = store;

export function subscribeDependencies(listener: StoreListener<DependencyStoreState>): () => void {
  return store.subscribe(listener);
}

export function clearDependencyError(): void {
  store.update({ error: null });
}

export async function refreshDependencies(): Promise<void> {
  store.update({ loading: true, error: null });
  ensureProgressSubscription();
  try {
    const [packages, status] = await Promise.all([listPackages(), checkDependencyStatus()]);
    store.update({ packages, status, loading: false, error: null });
  } catch (failure) {
    store.update({ loading: false, error: failureText(failure) });
  }
}

async function mutate(packageIds: string[], run: (ids: string[]) => Promise<void>, follow: boolean): Promise<void> {
  if (packageIds.length === 0 || dependencyMutationInFlight) return;
  dependencyMutationInFlight = true;
  store.update({ loading: true, error: null, progress: null });
  if (follow) ensureProgressSubscription();
  try {
    await run(packageIds);
    await refreshDependencies();
  } catch (failure) {
    store.update({ loading: false, error: failureText(failure) });
  } finally {
    dependencyMutationInFlight = false;
  }
}

export function installDependencyPackages(packageIds: string[]): Promise<void> {
  return mutate(packageIds, installPackages, true);
}

export function uninstallDependencyPackages(packageIds: string[]): Promise<void> {
  return mutate(packageIds, uninstallPackages, false);
}

/** For tests: the initial state, no subscription, no install in flight. */
export function resetDependencyStore(): void {
  store.reset();
  subscription = null;
  dependencyMutationInFlight = false;
}
