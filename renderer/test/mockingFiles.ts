import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';

/**
 * Test files that replace modules (`vi.mock`, `vi.doMock`), as paths relative to `root`. A module
 * replaced in one file would stay replaced for the files that share its module graph, and a
 * module another file loaded first would stay real, so these files each get a graph of their own.
 */
export function mockingTestFiles(root: string): string[] {
  const replaces = /\bvi\s*\.\s*(?:mock|doMock)\s*\(/;
  return readdirSync(root, { recursive: true, encoding: 'utf8' })
    .filter((path) => /\.test\.tsx?$/.test(path) && !path.split(/[\\/]/).includes('node_modules'))
    .filter((path) => replaces.test(readFileSync(join(root, path), 'utf8')))
    .map((path) => path.split('\\').join('/'))
    .sort();
}
