/**
 * The avatar picture a screen shows for the signed-in user: the local copy
 * when one is recorded, else the remote picture (the page's security policy
 * allows https images).
 */

import { isDesktopShell, toAssetUrl } from '../../frontendCommandBridge';
import { fileSystem } from '../../bridge/fileSystem';
import type { AuthUser } from './authService';

function remoteUrl(user: AuthUser): string | null {
  return user.photoURL || user.image || null;
}

/** The record with a local copy that no longer exists cleared; never fails. */
export async function ensureUserAvatarCached(user: AuthUser): Promise<AuthUser> {
  const remote = remoteUrl(user);
  if (!remote || !/^https?:\/\//.test(remote)) return user;
  if (!user.avatarLocalPath || !isDesktopShell) return user;
  try {
    if (await fileSystem.exists(user.avatarLocalPath)) return user.avatarRemoteDisabled ? { ...user, avatarRemoteDisabled: false } : user;
  } catch {
    // unreadable: treated as gone
  }
  return { ...user, avatarLocalPath: null };
}

export function getAvatarDisplayUrl(user: AuthUser | null): string | undefined {
  if (!user) return undefined;
  if (isDesktopShell && user.avatarLocalPath) {
    try {
      return toAssetUrl(user.avatarLocalPath);
    } catch {
      // fall through to the remote picture
    }
  }
  return remoteUrl(user) ?? undefined;
}

/** Removes the local copy, if any; never fails. */
export async function deleteUserAvatarCache(user: AuthUser | null): Promise<void> {
  if (!isDesktopShell || !user?.avatarLocalPath) return;
  try {
    if (await fileSystem.exists(user.avatarLocalPath)) await fileSystem.remove(user.avatarLocalPath);
  } catch {
    // ignored
  }
}
