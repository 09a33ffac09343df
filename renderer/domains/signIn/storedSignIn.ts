/** The stored sign-in as a screen without the sign-in flows (the welcome page) forgets it. */

import { clearAuthStorage, readStoredAuthUser } from './authTokens';
import { deleteUserAvatarCache } from './avatarCache';

/** Forgets the stored sign-in: the avatar copy, then every sign-in key in every store. */
export async function clearStoredSignIn(): Promise<void> {
  try {
    await deleteUserAvatarCache(readStoredAuthUser());
    await clearAuthStorage();
  } catch (error) {
    console.error('Failed to clear sign-in data', error);
  }
}
