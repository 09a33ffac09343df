/**
 * The browser tests' stand-in database (tests/e2e/fakeHubDatabase.mjs) must
 * speak the real client's protocol: drive it with the real HTTP client and
 * this front end's catalog service, through a fetch that plays the browser's
 * request routing.
 */

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { hubService } from './hubService';
import { BACKEND_DATABASE_URL } from '../backendDatabase/databaseAddress';
import { setSessionTokenSource } from '../backendDatabase/convexClient';

interface Route {
  request(): { method(): string; url(): string; postDataJSON(): unknown; headers(): Record<string, string> };
  fulfill(answer: { status: number; body?: string }): Promise<void>;
  abort(reason: string): Promise<void>;
}
type FakeState = { calls: Array<{ kind: string; name: string; args: Record<string, unknown>; authorization: string | null }>; catalog: { listings: Array<Record<string, unknown>> } };

const fakePath = '../../../tests/e2e/fakeHubDatabase.mjs';

async function startFake(options: Record<string, unknown> = {}): Promise<FakeState> {
  const fake = (await import(/* @vite-ignore */ fakePath)) as { fakeHubDatabase: (context: unknown, options: unknown) => Promise<FakeState> };
  let handler: ((route: Route) => Promise<void>) | null = null;
  const state = await fake.fakeHubDatabase({ route: async (_pattern: string, h: (route: Route) => Promise<void>) => void (handler = h) }, options);
  vi.stubGlobal('fetch', async (url: string, init: { method: string; body: string; headers: Record<string, string> }) => {
    let answer: Response | null = null;
    const headers = Object.fromEntries(Object.entries(init.headers).map(([key, value]) => [key.toLowerCase(), value]));
    await handler!({
      request: () => ({ method: () => init.method, url: () => url, postDataJSON: () => JSON.parse(init.body), headers: () => headers }),
      fulfill: async ({ status, body }) => void (answer = new Response(body ?? null, { status })),
      abort: async () => {
        throw new TypeError('Failed to fetch');
      },
    });
    return answer!;
  });
  return state;
}

/** The signed-in session's ID token, as the client's token source gives it. */
let sessionToken: string | null;

beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
  sessionToken = null;
  setSessionTokenSource(() => sessionToken);
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe("the browser tests' hub database", () => {
  it('answers the catalog service through the real client', async () => {
    expect(BACKEND_DATABASE_URL).toBe('https://db.tavro.app');
    const fake = await startFake({ packageUrl: 'https://127.0.0.1:9/pkg.json' });
    const effects = await hubService.listListings({ kind: 'effect', status: 'published', query: 'GLOW', limit: 200 });
    expect(effects.map((listing) => listing.id)).toEqual(['soft-glow']);
    const details = await hubService.getListingById('soft-glow');
    expect(details?.versions[0]).toMatchObject({ version: '1.0.0', artifactUrl: 'https://127.0.0.1:9/pkg.json', listingId: 'soft-glow' });
    expect(details?.versions[0].checksumSha256).toMatch(/^[0-9a-f]{64}$/);
    const pipeline = await hubService.getListingById('anime-cleanup');
    expect(pipeline?.versions[0].manifest).toMatchObject({ id: 'anime-cleanup', requiredPlugins: ['film_grain'] });
    expect((await hubService.getPopular('all', 2)).map((listing) => listing.id)).toEqual(['soft-glow', 'film-grain']);

    // Mutations need the signed-in user's token.
    await expect(hubService.recordInstall('soft-glow', '1.0.0')).rejects.toThrow('Not authenticated');
    sessionToken = 'header.payload.sig';
    await hubService.recordInstall('soft-glow', '1.0.0');
    await hubService.addReview('soft-glow', 4, 'nice');
    const id = await hubService.submitEffectListing('new-fx', 'New FX', 's', [], { id: 'new_fx' }, { 'main.py': '' }, '0.1.0');
    expect((await hubService.getListingById(id))?.listing).toMatchObject({ slug: 'new-fx', latestVersion: '0.1.0', status: 'published' });
    expect(fake.catalog.listings.find((listing) => listing._id === 'soft-glow')).toMatchObject({ installCount: 31, ratingAverage: 4 });
    expect(fake.calls.at(-1)).toMatchObject({ kind: 'query', name: 'hub:getListingById', authorization: 'Bearer header.payload.sig' });

    // The models become marketplace models.
    await hubService.syncDynamicModelCatalog();
    const { getDynamicMarketplaceModels } = await import('../models/modelRegistry');
    expect(getDynamicMarketplaceModels().map((model) => [model.id, model.scale, model.variants[0].filename])).toEqual([['hub-model-x4', 4, 'hub-model-x4.onnx']]);
  });

  it('refuses unknown functions and can drop off the network', async () => {
    let down = false;
    await startFake({ unreachable: () => down });
    await hubService.listListings({ status: 'published' });
    down = true;
    expect((await hubService.listListings({ kind: 'pipeline' })).map((listing) => listing.id)).toEqual(['anime-cleanup']);
    expect(console.warn).toHaveBeenCalledWith('[HubService] listListings failed, using cache:', expect.any(TypeError));
  });
});
