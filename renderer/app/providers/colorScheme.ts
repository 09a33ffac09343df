import type { MantineColorScheme, MantineColorSchemeManager } from '@mantine/core';

/** Where the kit keeps its colour scheme: "light" or "dark"; no entry means the system's. */
export const COLOR_SCHEME_STORAGE_KEY = 'data-theme';

export type ThemeChoice = 'dark' | 'light' | 'system';

export const themeToScheme = (theme: string): MantineColorScheme =>
  theme === 'light' ? 'light' : theme === 'dark' ? 'dark' : 'auto';

export const schemeToTheme = (scheme: MantineColorScheme): ThemeChoice => (scheme === 'auto' ? 'system' : scheme);

function storage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

/** The kit's colour-scheme storage; changes made by another document reach the kit through the theme integration. */
export const colorSchemeManager: MantineColorSchemeManager = {
  get(defaultValue) {
    try {
      const value = storage()?.getItem(COLOR_SCHEME_STORAGE_KEY);
      return value === 'light' || value === 'dark' ? value : defaultValue;
    } catch {
      return defaultValue;
    }
  },
  set(value) {
    try {
      if (value === 'auto') storage()?.removeItem(COLOR_SCHEME_STORAGE_KEY);
      else storage()?.setItem(COLOR_SCHEME_STORAGE_KEY, value);
    } catch (error) {
      console.error('Failed to store the colour scheme', error);
    }
  },
  subscribe: () => undefined,
  unsubscribe: () => undefined,
  clear() {
    try {
      storage()?.removeItem(COLOR_SCHEME_STORAGE_KEY);
    } catch {
      // Nothing stored that could be removed.
    }
  },
};
