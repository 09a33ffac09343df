import { createContext, useContext, useEffect, useState, type ReactNode } from 'react';
import { getSettings, subscribe, updateSettings, type ProcessingSettings } from '../stores/settingsStore';

export interface SettingsContextValue {
  settings: ProcessingSettings;
  updateSettings: (patch: Partial<ProcessingSettings>) => void;
}

const SettingsContext = createContext<SettingsContextValue | null>(null);

const forwardUpdate = (patch: Partial<ProcessingSettings>) => updateSettings(patch);

/** Gives its children the settings record and re-renders them with every new record. */
export function SettingsProvider({ children }: { children: ReactNode }) {
  const [settings, setSettings] = useState<ProcessingSettings>(() => getSettings());

  useEffect(() => {
    // A change between the first render and this subscription is not missed.
    setSettings(getSettings());
    return subscribe(setSettings);
  }, []);

  return <SettingsContext.Provider value={{ settings, updateSettings: forwardUpdate }}>{children}</SettingsContext.Provider>;
}

export function useSettings(): SettingsContextValue {
  const value = useContext(SettingsContext);
  if (!value) throw new Error('useSettings must be used within a SettingsProvider');
  return value;
}
