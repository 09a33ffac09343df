// A stand-in for the backend database's hub functions, answered in the page.
//
// The front end's database client (ConvexHttpClient) POSTs {path, format, args: [argsObject]} to
// <address>/api/query or <address>/api/mutation, with "Authorization: Bearer <ID token>" when signed
// in, and reads {status: "success", value} or {status: "error", errorMessage} (HTTP 560). This
// fake answers those requests with playwright's `context.route`, so a browser test can drive the
// hub page against a small catalog:
//
//   const hub = await fakeHubDatabase(context, { packageUrl: host.url('/hub/soft-glow-1.0.0.json') });
//   // write PLUGIN_PACKAGE.text under host.root at hub/soft-glow-1.0.0.json, then open the page
//   ... hub.calls (every call), hub.catalog (its listings and versions as they now stand)
//
// Functions: "hub:listListings" {kind, status, query, limit}, "hub:getPopular" {kind, limit},
// "hub:getListingById" {listingId}, "hub:submitListing", "hub:recordInstall" {listingId, version},
// "hub:addReview" {listingId, rating, comment}; "users:upsertUser" succeeds. Mutations refuse a call
// without a bearer token ("Not authenticated"), as the real service must. Any other function name is
// refused as the service refuses unknown functions.

import { createHash } from 'node:crypto';
import { DATABASE } from './userDatabase.mjs';


const sha256 = (text) => createHash('sha256').update(text, 'utf8').digest('hex');

const manifest = (id, name, kind = 'effect', extra = {}) => ({
  schema_version: 2,
  id,
  name,
  kind,
  version: '1.0.0',
  author: 'Hub Tests',
  description: `${name} from the hub`,
  category: 'color',
  inputs: [{ id: 'frame', type: 'image' }],
  outputs: [{ id: 'frame', type: 'image' }],
  parameters: [{ id: 'strength', type: 'float', label: 'Strength', min: 0, max: 1, default: 0.5 }],
  entry_script: 'main.py',
  requirements: [],
  backends: ['cpu'],
  ...extra,
});

const script = (name) => `# ${name}\ndef process(frame, params):\n    return frame\n`;

// The downloadable package of the listing "soft-glow": serve `text` at the listing's package URL;
// `sha256` is the digest its version pins.
export const PLUGIN_PACKAGE = (() => {
  const text = JSON.stringify({ manifest: manifest('soft_glow', 'Soft Glow'), files: { 'main.py': script('Soft Glow') } });
  return { text, sha256: sha256(text) };
})();

export const INLINE_PLUGIN = {
  manifest: manifest('film_grain', 'Film Grain'),
  files: { 'main.py': script('Film Grain'), 'README.md': '# Film Grain\n\nAdds grain.\n' },
};

// The preset of the listing "anime-cleanup": it needs the plug-in film_grain (provided by the
// listing "film-grain" under metadata.effectId) and names one model file.
export const PIPELINE_PRESET = {
  id: 'anime-cleanup',
  name: 'Anime clean-up',
  description: 'Grain after an upscale',
  author: 'Hub Tests',
  version: '1.0.0',
  tags: ['anime'],
  category: 'anime',
  steps: [{ id: 'step-1', type: 'effect', order: 0, pluginId: 'film_grain' }],
  encoderSettings: { codec: 'x264', container: 'mp4', audioMode: 'copy' },
  requiredPlugins: ['film_grain'],
  requiredModels: ['hub-model-x4.onnx'],
};

// A fresh catalog: listings in the service's order and each listing's versions, newest first.
export function hubCatalog({ packageUrl = 'https://127.0.0.1:1/hub/soft-glow-1.0.0.json' } = {}) {
  const listing = (id, kind, title, extra = {}) => ({
    _id: id,
    _creationTime: 1_760_000_000_000,
    slug: id,
    kind,
    title,
    summary: `${title} for every frame`,
    tags: [],
    status: 'published',
    latestVersion: '1.0.0',
    installCount: 0,
    ratingAverage: 0,
    ratingCount: 0,
    publisher: 'Hub Tests',
    ownerId: 'user_hub_tests',
    metadata: {},
    ...extra,
  });
  const listings = [
    listing('film-grain', 'effect', 'Film Grain', {
      tags: ['grain', 'film'],
      installCount: 12,
      ratingAverage: 4.5,
      metadata: { kind: 'effect', backends: ['cpu'], effectId: 'film_grain', longDescription: 'Adds film grain.', readmeMarkdown: '# Film Grain' },
    }),
    listing('soft-glow', 'effect', 'Soft Glow', {
      tags: ['glow'],
      installCount: 30,
      metadata: { kind: 'effect', backends: ['cpu'], packageUrl, pluginId: 'soft_glow', source: { provider: 'github', repoUrl: 'https://github.com/hub-tests/soft-glow' } },
    }),
    listing('anime-cleanup', 'pipeline', 'Anime clean-up', {
      tags: ['anime', 'upscale'],
      installCount: 3,
      metadata: { category: 'anime', requiredEngines: ['film_grain'], requiredEffects: [], requiredModels: ['hub-model-x4.onnx'] },
    }),
    listing('hub-model-x4', 'model', 'Hub Model x4', {
      tags: ['upscaler'],
      installCount: 7,
      metadata: {
        category: 'upscaling',
        architecture: 'esrgan',
        scale: 4,
        compatible: true,
        source: { repoUrl: 'https://huggingface.co/hub-tests/hub-model-x4' },
        variants: [
          { id: 'fp32', label: 'FP32', filename: 'hub-model-x4.onnx', format: 'onnx', sizeMb: 64, downloadUrl: 'https://127.0.0.1:1/hub/hub-model-x4.onnx', fp16: false, recommended: true },
        ],
      },
    }),
  ];
  const version = (listingId, record) => ({ _id: `${listingId}@${record.version}`, listingId, changelog: 'Initial version', ...record });
  const versions = {
    'film-grain': [version('film-grain', { version: '1.0.0', manifest: INLINE_PLUGIN })],
    'soft-glow': [version('soft-glow', { version: '1.0.0', artifactUrl: packageUrl, checksumSha256: PLUGIN_PACKAGE.sha256 })],
    'anime-cleanup': [version('anime-cleanup', { version: '1.0.0', manifest: PIPELINE_PRESET })],
    'hub-model-x4': [version('hub-model-x4', { version: '1.0.0' })],
  };
  return { listings, versions };
}

class Refusal extends Error {}

function matches(listing, { kind, status, query }) {
  if (kind && kind !== 'all' && listing.kind !== kind) return false;
  if (status && status !== 'all' && listing.status !== status) return false;
  const needle = typeof query === 'string' ? query.trim().toLowerCase() : '';
  if (!needle) return true;
  return [listing.title, listing.summary, listing.slug, ...listing.tags].some((text) => String(text).toLowerCase().includes(needle));
}

// The hub functions over a catalog; `authorization` is the call's bearer header or null.
export function hubFunctions(catalog, { submittedStatus = 'published' } = {}) {
  const byId = (listingId) => catalog.listings.find((listing) => listing._id === listingId);
  const needAuth = (authorization) => {
    if (!authorization || !/^Bearer \S+/.test(authorization)) throw new Refusal('Not authenticated');
  };
  const needListing = (listingId) => {
    const listing = byId(listingId);
    if (!listing) throw new Refusal(`Listing not found: ${listingId}`);
    return listing;
  };
  return {
    'hub:listListings': (args) => {
      const kept = catalog.listings.filter((listing) => matches(listing, args));
      return typeof args.limit === 'number' ? kept.slice(0, args.limit) : kept;
    },
    'hub:getPopular': ({ kind = 'all', limit = 12 }) =>
      catalog.listings
        .filter((listing) => listing.status === 'published' && matches(listing, { kind }))
        .sort((a, b) => b.installCount - a.installCount)
        .slice(0, limit),
    'hub:getListingById': ({ listingId }) => {
      const listing = byId(listingId);
      return listing ? { listing, versions: catalog.versions[listingId] ?? [] } : null;
    },
    'hub:submitListing': (args, authorization) => {
      needAuth(authorization);
      const { slug, title, summary, tags, kind, metadata, initialVersion, manifest: payload, changelog, artifactUrl, checksumSha256 } = args;
      if (!slug || !title) throw new Refusal('slug and title are required');
      if (catalog.listings.some((listing) => listing.slug === slug)) throw new Refusal(`Slug already taken: ${slug}`);
      const id = `${slug}-${catalog.listings.length + 1}`;
      catalog.listings.push({
        _id: id,
        _creationTime: Date.now(),
        slug,
        kind,
        title,
        summary,
        tags,
        status: submittedStatus,
        latestVersion: initialVersion,
        installCount: 0,
        ratingAverage: 0,
        ratingCount: 0,
        publisher: 'E2E User',
        ownerId: 'e2e-user',
        metadata,
      });
      const record = { _id: `${id}@${initialVersion}`, listingId: id, version: initialVersion, manifest: payload, changelog };
      if (artifactUrl !== undefined) record.artifactUrl = artifactUrl;
      if (checksumSha256 !== undefined) record.checksumSha256 = checksumSha256;
      catalog.versions[id] = [record];
      return id;
    },
    'hub:recordInstall': ({ listingId, version }, authorization) => {
      needAuth(authorization);
      const listing = needListing(listingId);
      if (typeof version !== 'string') throw new Refusal('version is required');
      listing.installCount += 1;
      return { ok: true };
    },
    'hub:addReview': ({ listingId, rating }, authorization) => {
      needAuth(authorization);
      const listing = needListing(listingId);
      if (typeof rating !== 'number' || rating < 1 || rating > 5) throw new Refusal('rating must be between 1 and 5');
      listing.ratingAverage = (listing.ratingAverage * listing.ratingCount + rating) / (listing.ratingCount + 1);
      listing.ratingCount += 1;
      return { ok: true, ratingCount: listing.ratingCount, ratingAverage: listing.ratingAverage };
    },
    'users:upsertUser': () => null,
  };
}

// Routes the database's address in `context` to the hub functions. Options: `catalog` (default
// hubCatalog({packageUrl})), `packageUrl`, `submittedStatus` (status of newly submitted listings),
// `unreachable` (a function answering true while the database should fail like a dropped network).
// Answers {calls, catalog}; each call is {kind, name, args, authorization}.
export async function fakeHubDatabase(context, { catalog, packageUrl, submittedStatus, unreachable = () => false, url = DATABASE } = {}) {
  const state = { calls: [], catalog: catalog ?? hubCatalog(packageUrl ? { packageUrl } : {}) };
  const functions = hubFunctions(state.catalog, { submittedStatus });
  const cors = {
    'Access-Control-Allow-Origin': '*',
    'Access-Control-Allow-Headers': 'Content-Type, Authorization, Convex-Client',
    'Access-Control-Allow-Methods': 'POST, OPTIONS',
  };
  const reply = (route, status, body) => route.fulfill({ status, headers: cors, contentType: 'application/json', body: JSON.stringify(body) });
  await context.route(`${url}/**`, async (route) => {
    const request = route.request();
    if (request.method() === 'OPTIONS') return route.fulfill({ status: 204, headers: cors });
    if (unreachable()) return route.abort('connectionrefused');
    const kind = new URL(request.url()).pathname.replace(/^\/api\//, '');
    const body = request.postDataJSON() ?? {};
    const name = body.path;
    const args = Array.isArray(body.args) && body.args[0] && typeof body.args[0] === 'object' ? body.args[0] : {};
    const authorization = request.headers().authorization ?? null;
    state.calls.push({ kind, name, args, authorization });
    const fn = functions[name];
    if (!fn || (kind !== 'query' && kind !== 'mutation')) {
      return reply(route, 560, { status: 'error', errorMessage: `Could not find public function for '${name}'`, logLines: [] });
    }
    try {
      const value = fn(args, authorization);
      return reply(route, 200, { status: 'success', value: value === undefined ? null : value, logLines: [] });
    } catch (error) {
      if (!(error instanceof Refusal)) throw error;
      return reply(route, 560, { status: 'error', errorMessage: error.message, logLines: [] });
    }
  });
  return state;
}
