// The page's start-up hands the sign-in's session to the layers below it: a signed-in window
// (its ID token in the session under the key earlier builds used too) calls the database with it.
import { anyApi } from 'convex/server';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { fakeDatabase } from '../../domains/hub/testing/fakeBackendDatabase';
import { convexClient, setSessionTokenSource, syncConvexClientAuth } from '../../domains/backendDatabase/convexClient';
import { connectSignIn, sessionSignedIn } from './signInSources';

vi.mock('convex/browser', async () => ({ ConvexHttpClient: (await import('../../domains/hub/testing/fakeBackendDatabase')).FakeConvexHttpClient }));

beforeEach(() => {
  fakeDatabase.reset(() => null);
  setSessionTokenSource(() => null);
});

const callWithSyncedToken = async () => {
  syncConvexClientAuth();
  await convexClient().query(anyApi.hub.getPopular, {});
};

describe("the sign-in's sources", () => {
  it('give the database client the token of the signed-in session, and none once it is gone', async () => {
    window.sessionStorage.setItem('auth_id_token', 'id-token-1');
    await callWithSyncedToken();
    connectSignIn();
    await callWithSyncedToken();
    window.sessionStorage.removeItem('auth_id_token');
    await callWithSyncedToken();
    expect(fakeDatabase.calls.map((call) => call.token)).toEqual([null, 'id-token-1', null]);
  });

  it.each([
    ['an ID token', 'id-token-1', true],
    ['an empty value', '', false],
    ['nothing', null, false],
  ])('count a session holding %s as signed in: %s', (_name, stored, signedIn) => {
    if (stored !== null) window.sessionStorage.setItem('auth_id_token', stored);
    expect(sessionSignedIn()).toBe(signedIn);
  });
});
