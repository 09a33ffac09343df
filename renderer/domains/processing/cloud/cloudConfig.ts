/** The signed-in user on a cloud job's processing parameters. */

import { getAuthenticatedUserId } from '../../signIn';

export function attachUserIdToConfig(config: Record<string, unknown>): void {
  try {
    const userId = getAuthenticatedUserId();
    if (userId) config.userId = userId;
  } catch (error) {
    console.warn('[CloudExecutor] Could not attach the user id to the cloud job:', error);
  }
}
