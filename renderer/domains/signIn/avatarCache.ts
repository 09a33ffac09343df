/**
 * The avatar picture a screen shows for the signed-in user: the local copy
 * that the back end downloaded, when there is one, else the remote picture
 * (the page's security policy allows https images).
 */

import { isDesktopShell, toAssetUrl } from '../../frontendCommandBridge';
import { cacheUserAvatar } from '../../bridge/accountCommands';
import { fileSystem } from '../../bridge/fileSystem';
import type { AuthUser } from './authTokens';

function remoteUrl(user: AuthUser): string | null {
  return user.photoURL || user.image || null;
}

/**
 * The record with its avatar fields brought up to date: a local copy that no
 * longer exists is cleared, and a missing one is downloaded by the back end
 * unless the host has answered 429 for this record. Never fails.
 */
export async function ensureUserAvatarCached(user: AuthUser): Promise<AuthUser> {
  const remote = remoteUrl(user);
  if (!remote || !/^https?:\/\//.test(remote)) return user;
  let record = user;
  if (user.avatarLocalPath) {
    if (!isDesktopShell) return user;
    try {
      if (await fileSystem.exists(user.avatarLocalPath)) return user.avatarRemoteDisabled ? { ...user, avatarRemoteDisabled: false } : user;
    } catch {
      // unreadable: treated as gone
    }
    record = { ...user, avatarLocalPath: null };
  }
  if (record.avatarRemoteDisabled || !isDesktopShell) return record;
  try {
    const copy = await cacheUserAvatar(remote, record.provider, record.uid);
    if ('rateLimited' in copy) return { ...record, avatarRemoteDisabled: true };
    return { ...record, avatarLocalPath: copy.path, avatarRemoteDisabled: false };
  } catch (error) {
    console.warn('[Auth] Avatar not kept locally:', error);
    return record;
  }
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
