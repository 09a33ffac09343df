import { StrictMode, type ReactNode } from 'react';
import { createRoot } from 'react-dom/client';
import { whenIdle } from '../../hooks/usePageIdle';
import { showMessage } from './pageMessage';

/**
 * Renders a page into its root element, with performance marks around the
 * first render. A missing root or a render that throws at once leaves a plain
 * message in the page instead of a blank window.
 */
export function mountPage(options: { rootSelector: string; markPrefix: string; page: ReactNode }): boolean {
  const { rootSelector, markPrefix, page } = options;
  performance.mark(`${markPrefix}-entry`);
  const root = document.querySelector<HTMLElement>(rootSelector);
  if (!root) {
    showMessage(document.body, 'ERROR: Root element not found. Check console.');
    console.error(`Root element ${rootSelector} not found`);
    return false;
  }
  try {
    createRoot(root).render(<StrictMode>{page}</StrictMode>);
  } catch (error) {
    console.error('Failed to render page', error);
    showMessage(root, `FATAL ERROR: ${error instanceof Error ? error.message : String(error)}`);
    return false;
  }
  performance.mark(`${markPrefix}-rendered`);
  performance.measure(`${markPrefix}-boot`, `${markPrefix}-entry`, `${markPrefix}-rendered`);
  return true;
}

/**
 * Runs a start-up step that the first screen does not need once the page is next idle (its
 * first screen rendered and its first commands answered), between performance marks.
 */
export function whenPageIdle(markPrefix: string, step: () => void): void {
  whenIdle(() => {
    performance.mark(`${markPrefix}-start`);
    step();
    performance.mark(`${markPrefix}-end`);
    performance.measure(`${markPrefix}-duration`, `${markPrefix}-start`, `${markPrefix}-end`);
  });
}
