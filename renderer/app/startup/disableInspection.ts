/** Turns off the webview's developer-inspection entry points: its context menu and the inspector keys. */
export function disableInspection(): void {
  if (typeof window === 'undefined') return;
  window.addEventListener('contextmenu', (event) => {
    const target = event.target as HTMLElement | null;
    // Text fields keep their menu (copy, paste).
    if (target?.closest('input, textarea, [contenteditable="true"]')) return;
    event.preventDefault();
  });
  window.addEventListener(
    'keydown',
    (event) => {
      const key = event.key.toUpperCase();
      const inspector = key === 'F12' || ((event.ctrlKey || event.metaKey) && event.shiftKey && (key === 'I' || key === 'J' || key === 'C'));
      if (inspector) event.preventDefault();
    },
    true,
  );
}
