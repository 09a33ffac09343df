/**
 * Normalises the repository address a listing carries into the plain form the
 * back end's listing fetchers take: "https://<host>/<owner>/<name>".
 */

import type { HubListing } from './hubTypes';

export const GITHUB_WEB_HOST = 'github.com';
export const HUGGING_FACE_WEB_HOST = 'huggingface.co';

function normalize(url: string, host: string, stripGitSuffix: boolean): string | null {
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return null;
  }
  // The URL's host, port included when it is not the scheme's default.
  const hostPart = parsed.host.toLowerCase();
  if (hostPart !== host && hostPart !== `www.${host}`) return null;
  const segments = parsed.pathname.split('/').filter((segment) => segment.length > 0);
  if (segments.length < 2) return null;
  const owner = segments[0];
  let name = segments[1];
  if (stripGitSuffix && name.toLowerCase().endsWith('.git')) name = name.slice(0, -4);
  if (!owner || !name) return null;
  return `https://${host}/${owner}/${name}`;
}

/** "https://github.com/<owner>/<repo>", or null when the address is not a GitHub repository. */
export function normalizeGithubRepoUrl(url: string): string | null {
  return normalize(url, GITHUB_WEB_HOST, true);
}

/** "https://huggingface.co/<namespace>/<model>", or null when the address is not a Hugging Face repository. */
export function normalizeHuggingFaceRepoUrl(url: string): string | null {
  return normalize(url, HUGGING_FACE_WEB_HOST, false);
}

/** The listing's repository candidates, in the order they are tried. */
export function repositoryCandidates(listing: Pick<HubListing, 'metadata'>): string[] {
  const metadata = (listing.metadata ?? {}) as Record<string, unknown>;
  const source = metadata.source && typeof metadata.source === 'object' ? (metadata.source as Record<string, unknown>) : {};
  return [source.repoUrl, metadata.readmeUrl, metadata.repoUrl, metadata.repository].filter(
    (value): value is string => typeof value === 'string' && value.length > 0,
  );
}

/** The first candidate that normalises, or null. */
export function firstRepositoryUrl(listing: Pick<HubListing, 'metadata'>, normalizeUrl: (url: string) => string | null): string | null {
  for (const candidate of repositoryCandidates(listing)) {
    const normalized = normalizeUrl(candidate);
    if (normalized) return normalized;
  }
  return null;
}
