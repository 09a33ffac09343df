/**
 * The set-up screen's words for a failed install: what happened and what to do, with the back
 * end's text (addresses without their queries) kept as the details.
 */

// libcurl's texts for a server that cannot be reached at all.
const UNREACHABLE = [
  /could(?: not|n't) resolve (?:host|proxy)/i,
  /could(?: not|n't) connect to server/i,
  /failed to connect to/i,
  /connection (?:refused|timed out)/i,
  /timeout was reached/i,
  /network is unreachable/i,
];

export const UNREACHABLE_TEXT = 'Could not reach the download server. Check the internet connection, then Retry.';

export interface SetupErrorText {
  /** The sentence shown to the user. */
  summary: string;
  /** The back end's text without address queries; absent when the summary is that text. */
  details?: string;
}

/** Every http(s) address of a message without its query and fragment. */
export function withoutUrlQueries(message: string): string {
  return message.replace(/https?:\/\/[^\s]*?(?=:\s|:$|\s|$)/g, (address) => address.replace(/[?#].*$/, ''));
}

// The back end's text for a download the server refused: "Download failed for ASSET from ADDRESS
// with status 503 Service Unavailable".
const REFUSED_DOWNLOAD = /^Download failed for (\S+) from \S+ with status (\d{3}\b.*)$/;

export function describeSetupError(raw: string | null): SetupErrorText {
  const text = raw || 'An unexpected error occurred while downloading resources.';
  if (UNREACHABLE.some((pattern) => pattern.test(text))) return { summary: UNREACHABLE_TEXT, details: withoutUrlQueries(text) };
  const refused = REFUSED_DOWNLOAD.exec(text);
  if (refused) {
    return {
      summary: `Could not download ${refused[1]}: the download server answered ${refused[2]}. Retry later.`,
      details: withoutUrlQueries(text),
    };
  }
  return { summary: text };
}
