/** Whether the navigator's platform text names a Mac. */
export function isMacPlatformText(): boolean {
  return typeof navigator !== 'undefined' && /mac/i.test(navigator.platform ?? '');
}

/** Whether the navigator's platform or user-agent text names a Mac. */
export function isMacPlatform(): boolean {
  return typeof navigator !== 'undefined' && (/mac/i.test(navigator.platform ?? '') || /mac/i.test(navigator.userAgent ?? ''));
}

/** The file manager's own words for showing a file in its folder: Finder on a Mac, Explorer on Windows. */
export function showInFolderLabel(): string {
  if (isMacPlatform()) return 'Show in Finder';
  if (typeof navigator !== 'undefined' && /win/i.test(navigator.platform ?? '')) return 'Show in Explorer';
  return 'Show in folder';
}
