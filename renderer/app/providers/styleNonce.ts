/**
 * Nonce of the page's own inline style element, if it has one. The back end
 * puts a fresh nonce there on every response; style elements that the UI kit
 * adds at run time reuse it.
 */
export function getPageStyleNonce(): string {
  if (typeof document === 'undefined') return '';
  const element = document.querySelector<HTMLStyleElement>('style[nonce]');
  return element?.nonce || element?.getAttribute('nonce') || '';
}
