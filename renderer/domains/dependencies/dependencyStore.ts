/**
 * The runtime packages as the dependency manager lists them, and the dependency
 * panel's data beside them: the readiness status, the last install progress
 * event and the last failure. The one holder of the package listing: the panel,
 * the first-run set-up screen and the runtime filters of the task screens all
 * read it here, and a listing asked for while another is on its way joins that
 * one. Kept for the life of the page.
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
import { createStore } from '../../utils/createStore';
import type { ReadableStore } from '../../utils/useStore';
import { failureText } from '../../utils/failureText';

export interface DependencyStoreState {
  packages: DependencyPackageDef[];
  /** Whether `packages` is a listing the dependency manager gave (false until one arrives). */
  listed: boolean;
  status: DependencyStatus | null;
  progress: DependencyInstallProgress | null;
  loading: boolean;
  error: string | null;
  /** The listing on its way, which every reader asking meanwhile shares. */
  listing: Promise<DependencyPackageDef[]> | null;
  /** The progress listener, attached at the first install. */
  progressSubscription: Promise<unknown> | null;
  /** An install or removal is running (set at once: `loading` may reach the screen a frame late). */
  mutating: boolean;
}

const store = createStore<DependencyStoreState>({
  packages: [],
  listed: false,
  status: null,
  progress: null,
  loading: false,
  error: null,
  listing: null,
  progressSubscription: null,
  mutating: false,
});

function ensureProgressSubscription(): void {
  if (store.get().progressSubscription) return;
  const progressSubscription = onDependencyInstallProgress((progress) => store.update({ progress })).catch((failure: unknown) => {
    store.update({ progressSubscription: null });
    console.warn('[Dependencies] Progress events unavailable:', failure);
  });
  store.update({ progressSubscription });
}

/** Asks the dependency manager for its listing now; the answer becomes everyone's. */
function askForListing(): Promise<DependencyPackageDef[]> {
  const listing = listPackages().then(
    (packages) => {
      if (!Array.isArray(packages)) throw new Error('The dependency manager answered no package list');
      if (store.get().listing === listing) store.update({ listing: null });
      store.update({ packages, listed: true });
      return packages;
    },
    (failure: unknown) => {
      if (store.get().listing === listing) store.update({ listing: null });
      throw failure;
    },
  );
  store.update({ listing });
  return listing;
}

/**
 * The package listing: the one on its way if any, else a new one; `fresh` (after an install) always
 * asks anew. Rejects when the manager cannot answer.
 */
export function listDependencyPackages(fresh = false): Promise<DependencyPackageDef[]> {
  return (!fresh && store.get().listing) || askForListing();
}

/** The listing once known: the one held, else the one on its way, else a new one. */
export function ensureDependencyListing(): Promise<DependencyPackageDef[]> {
  const state = store.get();
  return state.listed ? Promise.resolve(state.packages) : listDependencyPackages();
}

export function getDependencyState(): DependencyStoreState {
  return store.get();
}

/** The dependency manager's record, to follow with `useStore`. */
export const dependencyState: ReadableStore<DependencyStoreState> = store;

export function clearDependencyError(): void {
  store.update({ error: null });
}

/** Lists the packages and the status again; `fresh` asks anew rather than join a listing on its way. */
export async function refreshDependencies(fresh = false): Promise<void> {
  store.update({ loading: true, error: null });
  ensureProgressSubscription();
  try {
    const [, status] = await Promise.all([listDependencyPackages(fresh), checkDependencyStatus()]);
    store.update({ status, loading: false, error: null });
  } catch (failure) {
    store.update({ loading: false, error: failureText(failure) });
  }
}

async function mutate(packageIds: string[], run: (ids: string[]) => Promise<void>, follow: boolean): Promise<void> {
  if (packageIds.length === 0 || store.get().mutating) return;
  store.update({ mutating: true, loading: true, error: null, progress: null });
  if (follow) ensureProgressSubscription();
  try {
    await run(packageIds);
    await refreshDependencies(true);
  } catch (failure) {
    store.update({ loading: false, error: failureText(failure) });
  } finally {
    store.update({ mutating: false });
  }
}

export function installDependencyPackages(packageIds: string[]): Promise<void> {
  return mutate(packageIds, installPackages, true);
}

export function uninstallDependencyPackages(packageIds: string[]): Promise<void> {
  return mutate(packageIds, uninstallPackages, false);
}

/** For tests: the initial state, no listing, no subscription, no install in flight. */
export function resetDependencyStore(): void {
  store.reset();
}
