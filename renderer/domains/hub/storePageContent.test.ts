import { describe, expect, it } from 'vitest';
import type { HubListing, HubVersion } from './hubPageTypes';
import { filterListings, readmeFor, repositoryLink, shownVersion, sourceLink } from './storePageContent';

const listing = (extra: Partial<HubListing> = {}): HubListing => ({
  id: 'l', slug: 'l', kind: 'effect', title: 'Sharp', summary: 'Edges', tags: [], status: 'published', latestVersion: '2.0',
  installCount: 0, ratingAverage: 0, metadata: {}, ...extra,
});
const version = (v: string, manifest?: unknown): HubVersion => ({ id: v, listingId: 'l', version: v, manifest });

describe('store page content', () => {
  it('shows the chosen version, else the latest, else none', () => {
    const versions = [version('1.0'), version('2.0')];
    expect(shownVersion(versions, '1.0', '2.0')?.version).toBe('1.0');
    expect(shownVersion(versions, '', '2.0')?.version).toBe('2.0');
    expect(shownVersion(versions, 'x', 'y')).toBeUndefined();
  });

  it.each([
    ['the version manifest\'s own text', version('2.0', { readmeMarkdown: 'own', files: { 'README.md': 'file' } }), 'own'],
    ['the version\'s README file in any case', version('2.0', { readmeMarkdown: '  ', files: { 'a.py': 'x', 'docs/ReadMe.md': 'file' } }), 'file'],
    ['the GitHub README without a version README', version('2.0', { manifest: {}, files: { 'a.py': 'x' } }), 'github'],
  ])('takes %s first', (_case, record, expected) => {
    expect(readmeFor(listing({ metadata: { readmeMarkdown: 'listing' } }), record, { readmeMarkdown: 'github' }, { modelCardMarkdown: 'card' })).toBe(expected);
  });

  it('falls back to the model card, then the listing\'s README', () => {
    expect(readmeFor(listing({ metadata: { readmeMarkdown: 'listing' } }), undefined, null, { modelCardMarkdown: 'card' })).toBe('card');
    expect(readmeFor(listing({ metadata: { readmeMarkdown: 'listing' } }), undefined, { readmeMarkdown: null }, null)).toBe('listing');
    expect(readmeFor(listing(), undefined, null, null)).toBe('');
  });

  it('keeps link labels but empties addresses outside the URL rule', () => {
    expect(sourceLink(listing({ metadata: { readmeUrl: 'ftp://host/readme' } }), null)).toEqual({ href: '' });
    expect(sourceLink(listing(), { readmeHtmlUrl: 'https://github.com/o/r#readme' })).toEqual({ href: 'https://github.com/o/r#readme' });
    expect(sourceLink(listing(), null)).toBeNull();
    expect(repositoryLink(listing({ metadata: { source: { repoUrl: 'javascript:alert(1)' } } }))).toEqual({ href: '' });
    expect(repositoryLink(listing())).toBeNull();
  });

  it('filters on title, summary and tags with the trimmed, lower-cased query', () => {
    const listings = [listing({ id: 'a', tags: ['upscaler'] }), listing({ id: 'b', title: 'Denoise', summary: 'Clean' }), listing({ id: 'c', summary: 'UPSCALE twice' })];
    expect(filterListings(listings, '  UpScale ').map((l) => l.id)).toEqual(['a', 'c']);
    expect(filterListings(listings, '   ')).toBe(listings);
  });
});
