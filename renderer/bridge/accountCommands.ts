/**
 * The back end's sign-in and secure-store commands. Each passes its failure
 * text on unchanged.
 */

import { invokeCommand } from '../frontendCommandBridge';
import type { AvatarCopy, GitHubCredential, GoogleRefreshedTokens, GoogleTokenSet } from './records';
export type { GitHubUser, GitHubCredential, GoogleTokenSet, GoogleRefreshedTokens, AvatarCopy } from './records';

export function setSecureValue(key: string, value: string): Promise<void> {
  return invokeCommand('secure_store_set', { key, value });
}

/** The stored text, or null when nothing is stored under the key. */
export function getSecureValue(key: string): Promise<string | null> {
  return invokeCommand('secure_store_get', { key });
}

export function deleteSecureValue(key: string): Promise<void> {
  return invokeCommand('secure_store_delete', { key });
}

export function cacheUserAvatar(url: string, provider: string, uid: string): Promise<AvatarCopy> {
  return invokeCommand('cache_user_avatar', { url, provider, uid });
}

export function githubSignIn(clientId: string): Promise<GitHubCredential> {
  return invokeCommand('github_sign_in', { clientId });
}

/** Ends the sign-in waiting for its browser callback; its call then fails with "Sign-in cancelled.". */
export function cancelSignIn(): Promise<void> {
  return invokeCommand('cancel_sign_in');
}

export function githubRefreshJwt(accessToken: string, currentJwt: string): Promise<GitHubCredential> {
  return invokeCommand('github_refresh_jwt', { accessToken, currentJwt });
}

export function googleSignIn(clientId: string): Promise<GoogleTokenSet> {
  return invokeCommand('google_sign_in', { clientId });
}

export function googleRefreshToken(clientId: string, refreshToken: string): Promise<GoogleRefreshedTokens> {
  return invokeCommand('google_refresh_token', { clientId, refreshToken });
}
