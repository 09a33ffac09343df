/**
 * What other subsystems and screens use of the sign-in: the signed-in user,
 * the session's ID token for the maker's services, and the avatar to show.
 * The token store (authTokens) and the OAuth settings stay inside this folder;
 * the sign-in flows are in authSession, the screens in their own modules.
 */

export { authState, type AuthState } from './authState';
export { getAuthenticatedUserId, getStoredIdToken, isTokenExpired, tryRefreshIdToken, type AuthUser } from './authTokens';
export { getAvatarDisplayUrl } from './avatarCache';
export { clearStoredSignIn } from './storedSignIn';
