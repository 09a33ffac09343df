import { createStore, type StoreListener, type UpdateOptions } from '../utils/createStore';
import type { TabType } from './tabs';

/** Which tab the main window shows, which project is open, which settings section opens next. */
export interface NavigationState {
  /** Tab identifier; kept as free text because stored records may carry unknown values. */
  currentTab: TabType | (string & {});
  /** Path of the open project file; empty when no project is open. */
  currentProject: string;
  /** Section the settings page opens next; the settings page empties it. */
  settingsSection: string;
}

export const NAVIGATION_STORAGE_KEY = 'tavro-navigation';

export const DEFAULT_NAVIGATION_STATE: NavigationState = {
  currentTab: 'addtask',
  currentProject: '',
  settingsSection: '',
};

const navigationStore = createStore<NavigationState>(DEFAULT_NAVIGATION_STATE, {
  storageKey: NAVIGATION_STORAGE_KEY,
});

export function getNavigationState(): NavigationState {
  return navigationStore.get();
}

export function updateNavigation(patch: Partial<NavigationState>, options?: UpdateOptions): void {
  navigationStore.update(patch, options);
}

export function subscribeNavigation(listener: StoreListener<NavigationState>): () => void {
  return navigationStore.subscribe(listener);
}

/** Shows the given tab in the main window. */
export function navigateTo(tab: TabType | (string & {})): void {
  updateNavigation({ currentTab: tab });
}
