/**
 * The front end's one client of the backend database, for code outside the
 * screens. Callers sync the bearer token right before their calls; the token
 * comes from the source the page sets at start-up (the sign-in's session).
 */

import { ConvexHttpClient } from 'convex/browser';
import { anyApi } from 'convex/server';
import { BACKEND_DATABASE_URL } from './databaseAddress';

/** The session's ID token now, or null when no one is signed in. */
export type SessionTokenSource = () => string | null;

/** The one connection, made on first use, and where it takes its token from. */
const connection: { client: ConvexHttpClient | null; tokenSource: SessionTokenSource } = {
  client: null,
  tokenSource: () => null,
};

/** The client, made on first use from the build-time address; throws when the address is unusable. */
export function convexClient(): ConvexHttpClient {
  connection.client ??= new ConvexHttpClient(BACKEND_DATABASE_URL, { skipConvexDeploymentUrlCheck: true, logger: false });
  return connection.client;
}

/** Where the client takes its token from; until it is set, calls go without one. */
export function setSessionTokenSource(source: SessionTokenSource): void {
  connection.tokenSource = source;
}

/** Gives the client the session's ID token, or takes its token away. */
export function syncConvexClientAuth(): void {
  let token: string | null = null;
  try {
    token = connection.tokenSource();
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
