/** Whether the navigator's platform text names a Mac. */
export function isMacPlatformText(): boolean {
  return typeof navigator !== 'undefined' && /mac/i.test(navigator.platform ?? '');
}

/** Whether the navigator's platform or user-agent text names a Mac. */
export function isMacPlatform(): boolean {
  return typeof navigator !== 'undefined' && (/mac/i.test(navigator.platform ?? '') || /mac/i.test(navigator.userAgent ?? ''));
}
