/** The backend database's address, a build-time setting ("VITE_CONVEX_URL", renderer/.env by default). */

const env = import.meta.env as Record<string, string | undefined>;

export const BACKEND_DATABASE_URL: string = env.VITE_CONVEX_URL ?? '';
