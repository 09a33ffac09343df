import { navigationState, type NavigationState } from '../stores/navigationStore';
import { useStore } from '../utils/useStore';

/** The navigation record; re-renders when it changes. */
export function useNavigation(): NavigationState {
  return useStore(navigationState);
}
