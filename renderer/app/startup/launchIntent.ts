/** Session-storage flag the welcome page sets just before it opens the main page. */
export const LAUNCH_INTENT_KEY = 'tavro-launch-intent';
export const LAUNCH_INTENT_ENTER_MAIN = 'enter-main';

export function setLaunchIntent(): void {
  try {
    window.sessionStorage.setItem(LAUNCH_INTENT_KEY, LAUNCH_INTENT_ENTER_MAIN);
  } catch (error) {
    console.error('Failed to store launch intent', error);
  }
}

/** Replaces the current document with the main page, so going back does not return here. */
export function openMainPage(): void {
  setLaunchIntent();
  window.location.replace('./App.html');
}
