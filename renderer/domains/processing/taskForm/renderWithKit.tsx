import { MantineProvider } from '@mantine/core';
import { render } from '@testing-library/react';
import type { ReactElement } from 'react';
import { tavroTheme } from '../../../theme/theme';

/** Renders a screen inside the UI kit's provider, as the app does. */
export function renderWithKit(ui: ReactElement) {
  return render(<MantineProvider theme={tavroTheme}>{ui}</MantineProvider>);
}
