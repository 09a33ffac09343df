/**
 * The one URL rule of hub READMEs and store-page links: relative URLs and the
 * schemes http, https, irc, ircs, mailto and xmpp are kept; any other URL
 * (javascript:, data:, file:, ftp: ...) becomes empty text.
 */

const SAFE_SCHEMES = /^(https?|ircs?|mailto|xmpp)$/i;

export function safeUrl(url: string): string {
  const colon = url.indexOf(':');
  const slash = url.indexOf('/');
  const question = url.indexOf('?');
  const hash = url.indexOf('#');
  const relative =
    colon === -1 || (slash !== -1 && colon > slash) || (question !== -1 && colon > question) || (hash !== -1 && colon > hash);
  if (relative || SAFE_SCHEMES.test(url.slice(0, colon))) return url;
  return '';
}

/** Whether a link leaves the application: those open in a new window. */
export const isWebUrl = (url: string): boolean => url.startsWith('http://') || url.startsWith('https://');
