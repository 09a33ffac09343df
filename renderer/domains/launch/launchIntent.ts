/**
 * The session-storage flag with which the welcome page lets the main page in.
 * One intent admits one entry: the main page removes it once admitted, so any
 * later load of the main page (a reload, a project switch) lands on the
 * welcome page.
 */

import { createStore } from '../../utils/createStore';

export const LAUNCH_INTENT_KEY = 'tavro-launch-intent';
export const LAUNCH_INTENT_ENTER_MAIN = 'enter-main';

/** Only the exact value admits the main page. */
export function isLaunchAdmitted(value: string | null): boolean {
  return value === LAUNCH_INTENT_ENTER_MAIN;
}

export function readLaunchIntent(): string | null {
  try {
    return window.sessionStorage.getItem(LAUNCH_INTENT_KEY);
  } catch {
    return null;
  }
}

export function setLaunchIntent(): void {
  try {
    window.sessionStorage.setItem(LAUNCH_INTENT_KEY, LAUNCH_INTENT_ENTER_MAIN);
  } catch (error) {
    console.error('Failed to store launch intent', error);
  }
}

export function clearLaunchIntent(): void {
  try {
    window.sessionStorage.removeItem(LAUNCH_INTENT_KEY);
  } catch (error) {
    console.error('Failed to remove launch intent', error);
  }
}

/** Whether the page is already being replaced by the welcome page; in memory only, it ends with the page. */
const welcomeRedirect = createStore({ underway: false });

/** Replaces the page with the welcome page; a second call while that is under way does nothing. */
export function openWelcomePage(): void {
  if (welcomeRedirect.get().underway) return;
  welcomeRedirect.update({ underway: true });
  window.location.replace('./index.html');
}
