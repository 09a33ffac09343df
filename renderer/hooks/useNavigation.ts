import { useSyncExternalStore } from 'react';
import { getNavigationState, subscribeNavigation, type NavigationState } from '../stores/navigationStore';

/** The navigation record; re-renders when it changes. */
export function useNavigation(): NavigationState {
  return useSyncExternalStore(subscribeNavigation, getNavigationState, getNavigationState);
}
