/**
 * Build-time address of the maker's web service, whose cloud job paths (the
 * control plane) the cloud executor calls ("VITE_WEB_SERVICE_URL",
 * renderer/.env by default). Read at every call, so tests can point it at a
 * loopback stand-in.
 */

export const WEB_SERVICE_URL_SETTING = 'VITE_WEB_SERVICE_URL';

/** The control plane's base address without a trailing "/"; throws when the setting is empty. */
export function controlPlaneBaseUrl(): string {
  const env = import.meta.env as Record<string, string | undefined>;
  const raw = (env[WEB_SERVICE_URL_SETTING] ?? '').trim();
  if (raw === '') throw new Error(`Cloud control plane address is not configured (${WEB_SERVICE_URL_SETTING} is empty)`);
  return raw.endsWith('/') ? raw.slice(0, -1) : raw;
}
