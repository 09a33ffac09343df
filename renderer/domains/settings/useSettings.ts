/** The settings record as a component reads it: followed through `useStore`, written through the store. */

import { settingsState, updateSettings, type ProcessingSettings } from './settingsStore';
import { useStore } from '../../utils/useStore';

export interface SettingsView {
  settings: ProcessingSettings;
  updateSettings: (patch: Partial<ProcessingSettings>) => void;
}

/** The settings record; the component re-renders with every new record. No provider is needed. */
export function useSettings(): SettingsView {
  return { settings: useStore(settingsState), updateSettings };
}
