import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeInternals } from '../../test/fakeShell';
import { FakeConvexHttpClient, fakeDatabase } from './testing/fakeBackendDatabase';
import { hubService } from './hubService';
import { HUB_LISTINGS_CACHE_KEY } from './listingCache';
import { getDynamicMarketplaceModels, setDynamicMarketplaceModels } from '../models/modelRegistry';
import { toMarketplaceModel } from './hubModels';
import { normalizeGithubRepoUrl, normalizeHuggingFaceRepoUrl } from './repoUrl';
import type { HubListing } from './hubTypes';
import type { PipelinePreset } from './pipelinePreset';
import { setSessionTokenSource } from '../backendDatabase/convexClient';

vi.mock('convex/browser', async () => ({ ConvexHttpClient: (await import('./testing/fakeBackendDatabase')).FakeConvexHttpClient }));

const listing = (id: string, kind: HubListing['kind'], extra: Partial<HubListing> = {}): HubListing =>
  ({
    id,
    slug: id,
    kind,
    title: id.toUpperCase(),
    summary: `${id} summary`,
    tags: [],
    status: 'published',
    latestVersion: '1.0.0',
    installCount: 0,
    ratingAverage: 0,
    metadata: {},
    ...extra,
  }) as HubListing;

const cached = () => JSON.parse(localStorage.getItem(HUB_LISTINGS_CACHE_KEY) ?? 'null');

/** The signed-in session's ID token, as the client's token source gives it. */
let sessionToken: string | null;

beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
  fakeDatabase.reset();
  sessionToken = null;
  setSessionTokenSource(() => sessionToken);
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});
afterEach(() => {
  delete window.__TAVRO_SHELL_INTERNALS__;
  vi.restoreAllMocks();
});

describe('catalog reads', () => {
  it('names the database functions and arguments, and keeps the records with text ids', async () => {
    fakeDatabase.answering({
      'hub:listListings': [{ _id: 'k1', kind: 'effect', extra: 'kept' }, { kind: 'model' }, { id: 7, _id: 'ignored', kind: 'engine' }],
      'hub:getPopular': [{ _id: 'p1', kind: 'pipeline' }],
      'hub:getListingById': ({ listingId }) =>
        listingId === 'gone' ? null : { listing: { _id: listingId, kind: 'effect' }, versions: [{ _id: 'v1', version: '1.0.0', listingId }, { version: '0.9' }] },
    });
    sessionToken = 'id-token-1';

    const listings = await hubService.listListings({ kind: 'effect', status: 'published', query: 'glow', limit: 5 });
    expect(listings.map((entry) => entry.id)).toEqual(['k1', '', '7']);
    expect(listings[0]).toMatchObject({ extra: 'kept', kind: 'effect' });
    await hubService.listListings();
    expect(await hubService.getPopular()).toMatchObject([{ id: 'p1' }]);
    await hubService.getPopular('model', 3);
    const details = await hubService.getListingById('L9');
    expect(details?.listing.id).toBe('L9');
    expect(details?.versions.map((version) => [version.id, version.listingId, version.version])).toEqual([
      ['v1', 'L9', '1.0.0'],
      ['', '', '0.9'],
    ]);
    expect(await hubService.getListingById('gone')).toBeNull();

    expect(fakeDatabase.calls.map(({ kind, name, args }) => [kind, name, args])).toEqual([
      ['query', 'hub:listListings', { kind: 'effect', status: 'published', query: 'glow', limit: 5 }],
      ['query', 'hub:listListings', {}],
      ['query', 'hub:getPopular', { kind: 'all', limit: 12 }],
      ['query', 'hub:getPopular', { kind: 'model', limit: 3 }],
      ['query', 'hub:getListingById', { listingId: 'L9' }],
      ['query', 'hub:getListingById', { listingId: 'gone' }],
    ]);
    expect(fakeDatabase.calls.every((call) => call.token === 'id-token-1')).toBe(true);

    // Signing out takes effect on the next call.
    sessionToken = null;
    await hubService.getPopular();
    expect(fakeDatabase.calls.at(-1)?.token).toBeNull();
  });

  it('answers from the last listing answer when the database cannot be reached', async () => {
    const catalog = [
      listing('fx-a', 'effect', { installCount: 5 }),
      listing('eng-b', 'engine', { installCount: 50 }),
      listing('fx-old', 'effect', { status: 'deprecated', installCount: 9 }),
      listing('model-c', 'model', { installCount: 20, title: 'Upscaler', tags: ['anime'] }),
    ];
    fakeDatabase.answering({ 'hub:listListings': catalog });
    await hubService.listListings({ status: 'all' });
    expect(cached().map((entry: HubListing) => entry.id)).toEqual(['fx-a', 'eng-b', 'fx-old', 'model-c']);

    fakeDatabase.unreachable();
    const ids = (entries: HubListing[] | undefined | null) => (entries ?? []).map((entry) => entry.id);
    // The cache holds whatever was asked last, so the request's filters are applied to it.
    expect(ids(await hubService.listListings({ kind: 'effect', status: 'published' }))).toEqual(['fx-a']);
    expect(ids(await hubService.listListings({ kind: 'all', status: 'all', limit: 2 }))).toEqual(['fx-a', 'eng-b']);
    expect(ids(await hubService.listListings({ query: ' ANIME ' }))).toEqual(['model-c']);
    expect(ids(await hubService.listListings())).toEqual(['fx-a', 'eng-b', 'fx-old', 'model-c']);
    expect(ids(await hubService.getPopular())).toEqual(['eng-b', 'model-c', 'fx-old', 'fx-a']);
    expect(ids(await hubService.getPopular('effect', 1))).toEqual(['fx-old']);
    expect(await hubService.getListingById('eng-b')).toEqual({ listing: catalog[1], versions: [] });
    expect(await hubService.getListingById('unknown')).toBeNull();
    expect(console.warn).toHaveBeenCalledWith('[HubService] listListings failed, using cache:', expect.any(TypeError));
    expect(console.warn).toHaveBeenCalledWith('[HubService] getPopular failed, using cache:', expect.any(TypeError));
    expect(console.warn).toHaveBeenCalledWith('[HubService] getListingById failed:', expect.any(TypeError));
  });

  it.each([
    ['missing', null],
    ['not JSON', '{oops'],
    ['an object', '{"id":"x"}'],
  ])('reads a cache that is %s as empty', async (_name, stored) => {
    if (stored !== null) localStorage.setItem(HUB_LISTINGS_CACHE_KEY, stored);
    fakeDatabase.unreachable();
    expect(await hubService.listListings()).toEqual([]);
    expect(await hubService.getPopular()).toEqual([]);
    expect(await hubService.getListingById('x')).toBeNull();
  });

  it('keeps the answer of the request asked last, whichever answers first', async () => {
    // Each request waits until the test lets its answer through.
    const answers = new Map<string, (entries: HubListing[]) => void>();
    const unreachable = new Map<string, () => void>();
    vi.spyOn(FakeConvexHttpClient.prototype, 'query').mockImplementation(
      (_reference, args = {}) =>
        new Promise((resolve, reject) => {
          answers.set(String(args.kind), resolve as (entries: HubListing[]) => void);
          unreachable.set(String(args.kind), () => reject(new TypeError('fetch failed')));
        }),
    );
    const models = hubService.listListings({ kind: 'model' });
    const all = hubService.listListings({ kind: 'all' });
    answers.get('all')!([listing('fx', 'effect'), listing('m', 'model')]);
    await all;
    answers.get('model')!([listing('m', 'model')]);
    await models;
    expect(cached().map((entry: HubListing) => entry.id)).toEqual(['fx', 'm']);
    expect(hubService.lastListingsReached()).toBe(true);

    // An earlier request that fails after a later one was answered leaves the hub counted as reached.
    const earlier = hubService.listListings({ kind: 'model' });
    const later = hubService.listListings({ kind: 'all' });
    answers.get('all')!([listing('fx', 'effect')]);
    await later;
    unreachable.get('model')!();
    expect((await earlier).map((entry) => entry.id)).toEqual([]);
    expect(hubService.lastListingsReached()).toBe(true);
    expect(cached().map((entry: HubListing) => entry.id)).toEqual(['fx']);
  });

  it('a cache that cannot be written makes the answer come from the cache', async () => {
    localStorage.setItem(HUB_LISTINGS_CACHE_KEY, JSON.stringify([listing('old', 'effect')]));
    fakeDatabase.answering({ 'hub:listListings': [listing('new', 'effect')] });
    vi.spyOn(localStorage, 'setItem').mockImplementation(() => {
      throw new DOMException('quota', 'QuotaExceededError');
    });
    expect((await hubService.listListings()).map((entry) => entry.id)).toEqual(['old']);
  });
});

describe('hub model listings', () => {
  const variant = { id: 'v', label: 'FP32', filename: 'x.onnx', format: 'onnx', sizeMb: 12, downloadUrl: 'https://models.example/x.onnx', fp16: false };
  const model = (metadata: Record<string, unknown>, extra: Partial<HubListing> = {}) =>
    listing('m', 'model', { slug: 'hub-x', title: 'Hub X', summary: 'sharp', tags: ['t'], metadata: { category: 'upscaling', architecture: 'esrgan', variants: [variant], ...metadata }, ...extra });

  it.each([
    ['a complete listing', model({ scale: 4, compatible: false }), { id: 'hub-x', name: 'Hub X', scale: 4, compatible: false, description: 'sharp', tags: ['t'] }],
    ['scale given as text, compatible absent', model({ scale: '4' }), { scale: 1, compatible: true }],
    ['compatible null', model({ compatible: null }), { compatible: true }],
    ['an effect listing', model({}, { kind: 'effect' }), null],
    ['architecture not text', model({ architecture: 3 }), null],
    ['variants not a list', model({ variants: {} }), null],
    ['its only variant without fp16', model({ variants: [{ ...variant, fp16: undefined }] }), null],
    ['a variant with the size as text', model({ variants: [{ ...variant, sizeMb: '12' }] }), null],
  ])('%s', (_name, input, expected) => {
    const converted = toMarketplaceModel(input);
    if (expected === null) expect(converted).toBeNull();
    else expect(converted).toMatchObject(expected);
  });

  it('keeps a variant checksum only when it is text with content, and recommended only when boolean', () => {
    const converted = toMarketplaceModel(
      model({ variants: [{ ...variant, id: 'a', checksumSha256: '' , recommended: 'yes' }, { ...variant, id: 'b', checksumSha256: 'ab12', recommended: true }, { id: 'c' }] }),
    );
    expect(converted?.variants).toEqual([
      { ...variant, id: 'a', recommended: false },
      { ...variant, id: 'b', checksumSha256: 'ab12', recommended: true },
    ]);
  });

  it('puts the published model listings into the registry and leaves only them in the cache', async () => {
    const answers = [model({}), listing('broken', 'model', { metadata: {} })];
    fakeDatabase.answering({ 'hub:listListings': (args) => (args.kind === 'model' ? answers : [listing('fx', 'effect')]) });
    await hubService.listListings();
    await hubService.syncDynamicModelCatalog();
    expect(fakeDatabase.calls.at(-1)?.args).toEqual({ kind: 'model', status: 'published', limit: 1000 });
    expect(getDynamicMarketplaceModels().map((entry) => entry.id)).toEqual(['hub-x']);
    expect(cached().map((entry: HubListing) => entry.id)).toEqual(['m', 'broken']);

    // Offline, the cached model listings are used.
    setDynamicMarketplaceModels([]);
    fakeDatabase.unreachable();
    await hubService.syncDynamicModelCatalog();
    expect(getDynamicMarketplaceModels().map((entry) => entry.id)).toEqual(['hub-x']);
  });
});

describe('repository details', () => {
  it.each([
    ['https://github.com/Owner/Repo.GIT/tree/main', 'https://github.com/Owner/Repo', null],
    ['http://WWW.GitHub.com//owner//name?tab=readme#top', 'https://github.com/owner/name', null],
    ['https://github.com:8443/owner/name', null, null],
    ['https://gitlab.com/owner/name', null, null],
    ['https://github.com/owner', null, null],
    ['git@github.com:owner/name.git', null, null],
    ['github.com/owner/name', null, null],
    ['https://huggingface.co/datasets/owner/name', null, 'https://huggingface.co/datasets/owner'],
    ['https://www.huggingface.co/Org/Model.git', null, 'https://huggingface.co/Org/Model.git'],
    ['https://huggingface.co/gpt2', null, null],
  ])('%s', (url, github, huggingFace) => {
    expect(normalizeGithubRepoUrl(url)).toBe(github);
    expect(normalizeHuggingFaceRepoUrl(url)).toBe(huggingFace);
  });

  it('asks the back end with the first usable candidate, without pre-releases', async () => {
    const { invoke } = installFakeInternals(async (cmd, args) => ({ cmd, args }));
    const withRepo = listing('fx', 'effect', {
      metadata: {
        source: { provider: 'github', repoUrl: '' },
        readmeUrl: 'not a url',
        repoUrl: 'git@github.com:someone/else.git',
        repository: 'https://github.com/Owner/Repo.git',
      },
    });
    expect(await hubService.getGithubListingData(withRepo)).toEqual({
      cmd: 'fetch_github_listing_data',
      args: { repoUrl: 'https://github.com/Owner/Repo', includePrereleases: false },
    });
    // None of the candidates is a Hugging Face repository: no call.
    expect(await hubService.getHuggingFaceListingData(withRepo)).toBeNull();
    const model = listing('m', 'model', { metadata: { source: { repoUrl: 'https://huggingface.co/org/model/tree/main' } } });
    expect(await hubService.getHuggingFaceListingData(model)).toEqual({
      cmd: 'fetch_huggingface_listing_data',
      args: { repoUrl: 'https://huggingface.co/org/model' },
    });
    expect(await hubService.getGithubListingData(listing('bare', 'effect'))).toBeNull();
    expect(invoke).toHaveBeenCalledTimes(2);
  });

  it('answers null when the fetch fails', async () => {
    installFakeInternals(async () => {
      throw 'GitHub releases request failed with status 403 Forbidden';
    });
    const withRepo = listing('fx', 'effect', { metadata: { repoUrl: 'https://github.com/a/b', repository: 'https://huggingface.co/a/b' } });
    expect(await hubService.getGithubListingData(withRepo)).toBeNull();
    expect(await hubService.getHuggingFaceListingData(withRepo)).toBeNull();
    expect(console.warn).toHaveBeenCalledWith('[HubService] getGithubListingData failed:', 'GitHub releases request failed with status 403 Forbidden');
    expect(console.warn).toHaveBeenCalledWith('[HubService] getHuggingFaceListingData failed:', expect.anything());
  });
});

describe('publishing and recording', () => {
  beforeEach(() => fakeDatabase.answering({ 'hub:submitListing': 'new-id', 'hub:recordInstall': { ok: true }, 'hub:addReview': { ok: true, ratingCount: 1, ratingAverage: 5 } }));

  it('sends plug-in listings with the base metadata, extra metadata on top', async () => {
    const files = { 'main.py': 'print(1)' };
    expect(await hubService.submitEffectListing('glow', 'Glow', 'soft glow', ['fx'], { id: 'glow' }, files, '1.0.0')).toBe('new-id');
    await hubService.submitEngineListing('eng', 'Engine', 's', [], { id: 'eng', backends: ['cuda'] }, {}, '2.0', 'https://pkg.example/e.json', 'ab'.repeat(32), {
      kind: 'custom',
      readmeMarkdown: '# hi',
    });
    const [effect, engine] = fakeDatabase.calls.map((call) => call.args);
    expect(effect).toEqual({
      slug: 'glow',
      title: 'Glow',
      summary: 'soft glow',
      tags: ['fx'],
      kind: 'effect',
      metadata: { packageUrl: '', backends: [], kind: 'effect' },
      initialVersion: '1.0.0',
      manifest: { manifest: { id: 'glow' }, files },
      changelog: 'Initial version',
    });
    expect(engine).toMatchObject({
      kind: 'engine',
      metadata: { packageUrl: 'https://pkg.example/e.json', backends: ['cuda'], kind: 'custom', readmeMarkdown: '# hi' },
      artifactUrl: 'https://pkg.example/e.json',
      checksumSha256: 'ab'.repeat(32),
    });
    await hubService.submitEngineListing('eng2', 'E', 's', [], { id: 'eng2' }, {}, '1');
    expect(fakeDatabase.calls.at(-1)?.args.metadata).toMatchObject({ kind: 'inference' });
  });

  it('sends a pipeline preset with its dependency lists merged', async () => {
    const preset = {
      id: 'p',
      name: 'P',
      category: 'anime',
      version: '3.1',
      requiredPlugins: ['a', 'b'],
      requiredEngines: ['b', 'c'],
      requiredEffects: ['e', 'e'],
      requiredModels: ['m.onnx'],
      steps: [],
    } as unknown as PipelinePreset;
    await hubService.submitPipelineListing('p', 'P', 'sum', ['x'], preset);
    expect(fakeDatabase.calls[0].args).toEqual({
      slug: 'p',
      title: 'P',
      summary: 'sum',
      tags: ['x'],
      kind: 'pipeline',
      metadata: { category: 'anime', requiredEngines: ['a', 'b', 'c'], requiredEffects: ['e'], requiredModels: ['m.onnx'] },
      initialVersion: '3.1',
      manifest: preset,
      changelog: 'Initial version',
    });
  });

  it('records installs and reviews, and passes refusals on without caching', async () => {
    await hubService.recordInstall('L1', '1.2.0');
    await hubService.addReview('L1', 4);
    await hubService.addReview('L1', 5, 'great');
    expect(fakeDatabase.calls.map((call) => [call.name, call.args])).toEqual([
      ['hub:recordInstall', { listingId: 'L1', version: '1.2.0' }],
      ['hub:addReview', { listingId: 'L1', rating: 4 }],
      ['hub:addReview', { listingId: 'L1', rating: 5, comment: 'great' }],
    ]);
    fakeDatabase.handler = () => {
      throw new Error('Not authenticated');
    };
    await expect(hubService.recordInstall('L1', '1')).rejects.toThrow('Not authenticated');
    await expect(hubService.submitEffectListing('s', 't', '', [], {}, {}, '1')).rejects.toThrow('Not authenticated');
    expect(localStorage.getItem(HUB_LISTINGS_CACHE_KEY)).toBeNull();
  });
});
