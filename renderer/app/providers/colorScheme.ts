import { localStorageColorSchemeManager } from '@mantine/core';

/** Light, dark or system; shared by both pages through web storage. */
export const COLOR_SCHEME_STORAGE_KEY = 'tavro-color-scheme';

export const colorSchemeManager = localStorageColorSchemeManager({ key: COLOR_SCHEME_STORAGE_KEY });
