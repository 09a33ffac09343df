import { useMantineColorScheme } from '@mantine/core';
import { useEffect, useRef, type ReactNode } from 'react';
import { useSettings } from '../../domains/settings/useSettings';
import type { ThemeSetting } from '../../domains/settings/settingsStore';
import { COLOR_SCHEME_STORAGE_KEY, schemeToTheme, themeToScheme } from './colorScheme';

/** Keeps the kit's colour scheme and the theme setting equal, in both directions and across documents. */
export function ThemeIntegrationProvider({ children }: { children: ReactNode }) {
  const { colorScheme, setColorScheme } = useMantineColorScheme();
  const { settings, updateSettings } = useSettings();
  // The last scheme this provider saw in the kit or put there itself.
  const remembered = useRef(colorScheme);
  const lastSeenScheme = useRef(colorScheme);
  const themeRef = useRef(settings.theme);
  themeRef.current = settings.theme;
  // The kit hands out a new setter on every render.
  const setSchemeRef = useRef(setColorScheme);
  setSchemeRef.current = setColorScheme;

  // Setting to kit.
  useEffect(() => {
    if (!settings.theme) return;
    const scheme = themeToScheme(settings.theme);
    remembered.current = scheme;
    setSchemeRef.current(scheme);
  }, [settings.theme]);

  // Kit to setting: a change made through a kit control.
  useEffect(() => {
    if (colorScheme === lastSeenScheme.current) return;
    lastSeenScheme.current = colorScheme;
    if (colorScheme === remembered.current || colorScheme === themeToScheme(themeRef.current)) return;
    remembered.current = colorScheme;
    updateSettings({ theme: schemeToTheme(colorScheme) });
  }, [colorScheme, updateSettings]);

  // Another document changed the kit's stored scheme.
  useEffect(() => {
    const onStorage = (event: StorageEvent) => {
      if (event.key !== COLOR_SCHEME_STORAGE_KEY || !event.newValue) return;
      if (event.newValue === themeRef.current) return;
      if (event.newValue !== 'light' && event.newValue !== 'dark' && event.newValue !== 'system') return;
      updateSettings({ theme: event.newValue as ThemeSetting });
      setSchemeRef.current(themeToScheme(event.newValue));
    };
    window.addEventListener('storage', onStorage);
    return () => window.removeEventListener('storage', onStorage);
  }, [updateSettings]);

  return <>{children}</>;
}
