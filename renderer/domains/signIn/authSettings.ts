/**
 * Build-time settings of the sign-in: the OAuth client identifiers (public
 * values, not secrets). Each comes from the build's environment ("VITE_*"
 * variables, renderer/.env by default).
 */

const env = import.meta.env as Record<string, string | undefined>;

export const GOOGLE_CLIENT_ID: string = env.VITE_GOOGLE_CLIENT_ID ?? '';
export const GITHUB_CLIENT_ID: string = env.VITE_GITHUB_CLIENT_ID ?? '';
