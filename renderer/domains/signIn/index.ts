/**
 * What other subsystems and screens use of the sign-in: the signed-in user,
 * the session's ID token for the maker's services, and the avatar to show.
 * The token store (authTokens) and the OAuth settings stay inside this folder;
 * the sign-in flows are in authSession, the screens in their own modules.
 * Nothing else reads the sign-in's storage keys: the layers below take these
 * readers as sources set at start-up (app/startup/signInSources).
 */

export { authState, type AuthState } from './authState';
export {
  getAuthenticatedUserId,
  getStoredIdToken,
  isTokenExpired,
  readStoredAuthUser,
  sessionIdToken,
  tryRefreshIdToken,
  type AuthUser,
} from './authTokens';
export { getAvatarDisplayUrl } from './avatarCache';
export { clearStoredSignIn } from './storedSignIn';
