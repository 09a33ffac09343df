import './kitFirstScreenStyles';

import { MantineProvider } from '@mantine/core';
import { setNonce } from 'get-nonce';
import { Notifications } from '@mantine/notifications';
import type { ReactNode } from 'react';
import { tavroTheme } from '../../theme/theme';
import { colorSchemeManager } from './colorScheme';
import { getPageStyleNonce } from './styleNonce';

// Style elements that the dialogs' scroll lock adds carry the page's nonce too.
setNonce(getPageStyleNonce());

/** The UI kit's providers: theme with light, dark and system schemes, and the toast container. */
export function KitProviders({ children }: { children: ReactNode }) {
  return (
    <MantineProvider
      theme={tavroTheme}
      defaultColorScheme="dark"
      colorSchemeManager={colorSchemeManager}
      getStyleNonce={getPageStyleNonce}
    >
      <Notifications position="bottom-right" containerWidth={400} zIndex={4000} className="tavro-toasts" />
      {children}
    </MantineProvider>
  );
}
