/**
 * The front end's one client of the backend database, for code outside the
 * screens. Callers sync the bearer token from session storage right before
 * their calls.
 */

import { ConvexHttpClient } from 'convex/browser';
import { anyApi } from 'convex/server';
import { BACKEND_DATABASE_URL } from './databaseAddress';

let client: ConvexHttpClient | null = null;

/** The client, made on first use from the build-time address; throws when the address is unusable. */
export function convexClient(): ConvexHttpClient {
  if (!client) client = new ConvexHttpClient(BACKEND_DATABASE_URL, { skipConvexDeploymentUrlCheck: true, logger: false });
  return client;
}

/** Gives the client the session's ID token (session storage "auth_id_token"), or takes its token away. */
export function syncConvexClientAuth(): void {
  let token: string | null = null;
  try {
    token = window.sessionStorage.getItem('auth_id_token');
  } catch {
    token = null;
  }
  try {
    if (token) convexClient().setAuth(token);
    else convexClient().clearAuth();
  } catch (error) {
    console.error('[BackendDatabase] Failed to set the client token:', error);
  }
}

/** Function references by module and name, as the database names them ("users:upsertUser"). */
export const api = anyApi;
