/**
 * The one URL rule of hub READMEs and store-page links: relative URLs and the
 * schemes http, https, irc, ircs, mailto and xmpp are kept; any other URL
 * (javascript:, data:, file:, ftp: ...) becomes empty text.
 */

const SAFE_SCHEMES = /^(https?|ircs?|mailto|xmpp)$/i;

/** Whether a URL is relative: it has no colon, or its first colon comes after a "/", "?" or "#". */
export function isRelativeUrl(url: string): boolean {
  const colon = url.indexOf(':');
  if (colon === -1) return true;
  const delimiter = url.search(/[/?#]/);
  return delimiter !== -1 && colon > delimiter;
}

export function safeUrl(url: string): string {
  if (isRelativeUrl(url) || SAFE_SCHEMES.test(url.slice(0, url.indexOf(':')))) return url;
  return '';
}

/** Whether a link leaves the application: those open in a new window. */
export const isWebUrl = (url: string): boolean => url.startsWith('http://') || url.startsWith('https://');
