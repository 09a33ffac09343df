// Plain messages in place of a page that could not be shown, written without React: they stand
// where the page's scripts themselves could not be loaded.

// Set through the style object, not a style attribute, so the page's
// content-security policy does not refuse it.
const MESSAGE_STYLE = 'color:#fff;padding:20px;font-family:sans-serif;background:#222';

/** Puts one message block in place of what `target` holds. */
export function showMessage(target: HTMLElement, text: string): void {
  const block = document.createElement('div');
  block.style.cssText = MESSAGE_STYLE;
  block.textContent = text;
  target.replaceChildren(block);
}

function causeOf(error: unknown): string {
  if (error instanceof Error && error.message) return error.message;
  return String(error);
}

/** Shown in the page's root (or its body, when it has none) in place of a page whose scripts could not be loaded. */
export function showPageLoadFailure(rootSelector: string, error: unknown): void {
  showMessage(document.querySelector<HTMLElement>(rootSelector) ?? document.body, `Failed to load the page: ${causeOf(error)}`);
}
