/**
 * Presigned object-storage URLs carry their signature in the query: it is a
 * bearer secret while it is valid, so texts that reach the terminal, the
 * console or a queue item never show a URL's query.
 */

const URL_WITH_QUERY = /(https?:\/\/[^\s?#"'<>]+)\?[^\s"'<>]*/gi;

export function redactUrlQueries(text: string): string {
  return text.replace(URL_WITH_QUERY, '$1?[redacted]');
}

/** The message of a failure value (an Error or a plain text), with URL queries removed. */
export function failureMessage(error: unknown): string {
  const raw = error instanceof Error ? error.message : typeof error === 'string' ? error : String(error);
  return redactUrlQueries(raw);
}
