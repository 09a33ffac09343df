import { describe, expect, it } from 'vitest';
import { getCommunityBackendsByEngine, getCommunityCatalog, getCommunityEngines, getCommunityModelsByEngine, readCatalog } from './communityCatalog';

const entry = (extra: Record<string, unknown> = {}) => ({ operation: 'upscaling', engine: 'e1', label: 'E1', models: [{ value: 'm', label: 'M' }], ...extra });

describe('community catalog', () => {
  it('delivers an empty catalog', () => {
    expect(getCommunityCatalog()).toEqual({ version: 1, engines: [] });
    for (const operation of ['interpolation', 'upscaling', 'restoration'] as const) expect(getCommunityEngines(operation)).toEqual([]);
    expect(getCommunityBackendsByEngine('e1')).toBeNull();
    expect(getCommunityModelsByEngine('e1')).toEqual([]);
  });

  it.each([
    ['not an object', 'text', []],
    ['engines not a list', { engines: {} }, []],
    ['an unknown operation', { engines: [entry({ operation: 'denoise' })] }, []],
    ['an empty label', { engines: [entry({ label: '' })] }, []],
    ['models not a list', { engines: [entry({ models: 'm' })] }, []],
    ['backends not a list', { engines: [entry({ backends: 'cuda' })] }, ['e1']],
    ['a good entry after a bad one', { engines: [null, entry({ engine: 'e2' })] }, ['e2']],
  ])('keeps only usable entries: %s', (_name, document, engines) => {
    const catalog = readCatalog(document);
    expect(catalog.engines.map((kept) => kept.engine)).toEqual(engines);
    if (engines.length) expect(catalog.engines[0].backends).toBeUndefined();
  });

  it.each([
    [undefined, 1],
    [0, 1],
    ['', 1],
    [3, 3],
  ])('reads version %s as %s', (version, expected) => {
    expect(readCatalog({ version, engines: [] }).version).toBe(expected);
  });
});
