/**
 * The front end's one client of the backend database, for code outside the
 * screens. Callers sync the bearer token right before their calls; the token
 * comes from the source the page sets at start-up (the sign-in's session).
 */

import { ConvexHttpClient } from 'convex/browser';
import { anyApi } from 'convex/server';
import { createStore } from '../../utils/createStore';
import { BACKEND_DATABASE_URL } from './databaseAddress';

/** The session's ID token now, or null when no one is signed in. */
export type SessionTokenSource = () => string | null;

/** The one connection, made on first use, and where it takes its token from; in memory only. */
const connection = createStore<{ client: ConvexHttpClient | null; tokenSource: SessionTokenSource }>({
  client: null,
  tokenSource: () => null,
});

/** The client, made on first use from the build-time address; throws when the address is unusable. */
export function convexClient(): ConvexHttpClient {
  const made = connection.get().client;
  if (made) return made;
  const client = new ConvexHttpClient(BACKEND_DATABASE_URL, { skipConvexDeploymentUrlCheck: true, logger: false });
  connection.update({ client });
  return client;
}

/** Where the client takes its token from; until it is set, calls go without one. */
export function setSessionTokenSource(source: SessionTokenSource): void {
  connection.update({ tokenSource: source });
}

/** Gives the client the session's ID token, or takes its token away. */
export function syncConvexClientAuth(): void {
  let token: string | null = null;
  try {
    token = connection.get().tokenSource();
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
