/**
 * Imports point down the layers: pages → components and domains → stores,
 * services and the bridge → utilities. A module may not import from a layer
 * above its own.
 */

import { readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, normalize, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';

const root = dirname(fileURLToPath(import.meta.url));

/** Top folders (or files) whose modules may not import the listed folders. */
const FORBIDDEN: Record<string, readonly string[]> = {
  utils: ['bridge', 'services', 'stores', 'domains', 'components', 'hooks', 'pages', 'app'],
  bridge: ['stores', 'domains', 'components', 'hooks', 'pages', 'app'],
  'frontendCommandBridge.ts': ['stores', 'domains', 'components', 'hooks', 'pages', 'app'],
  stores: ['domains', 'components', 'hooks', 'pages', 'app'],
  services: ['domains', 'components', 'hooks', 'pages', 'app'],
  domains: ['components', 'pages', 'app'],
  components: ['pages', 'app'],
  hooks: ['pages', 'app'],
};

function sources(folder: string): string[] {
  return readdirSync(folder).flatMap((name) => {
    const path = join(folder, name);
    if (name === 'node_modules') return [];
    if (statSync(path).isDirectory()) return sources(path);
    return /\.tsx?$/.test(name) && !/\.test\.tsx?$/.test(name) ? [path] : [];
  });
}

const topOf = (path: string) => relative(root, path).split(/[\\/]/)[0]!;

function violations(): string[] {
  const found: string[] = [];
  for (const file of sources(root)) {
    const banned = FORBIDDEN[topOf(file)];
    if (!banned) continue;
    const text = readFileSync(file, 'utf8');
    for (const match of text.matchAll(/(?:from\s+|import\()\s*['"](\.[^'"]+)['"]/g)) {
      const target = topOf(normalize(join(dirname(file), match[1]!)));
      if (banned.includes(target)) found.push(`${relative(root, file)} imports ${match[1]}`);
    }
  }
  return found;
}

describe('import direction', () => {
  it('no module imports from a layer above its own', () => {
    expect(violations()).toEqual([]);
  });
});

/** Every file and folder under the renderer, node_modules left out. */
function allPaths(folder: string): string[] {
  return readdirSync(folder).flatMap((name) => {
    if (name === 'node_modules') return [];
    const path = join(folder, name);
    return statSync(path).isDirectory() ? [path, ...allPaths(path)] : [path];
  });
}

describe('file names', () => {
  it('no two paths differ only in case (they collide on case-insensitive file systems)', () => {
    const seen = new Map<string, string>();
    const twins: string[] = [];
    for (const path of allPaths(root)) {
      const name = relative(root, path);
      const other = seen.get(name.toLowerCase());
      if (other) twins.push(`${other} / ${name}`);
      else seen.set(name.toLowerCase(), name);
    }
    expect(twins).toEqual([]);
  });
});
