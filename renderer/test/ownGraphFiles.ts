import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';

/**
 * Test files that get a module graph of their own, as paths relative to `root`:
 * - files that replace modules (`vi.mock`, `vi.doMock`): a module replaced in one file would stay
 *   replaced for the files that share its module graph, and a module another file loaded first
 *   would stay real;
 * - files in a document (`@vitest-environment jsdom`): the document is the file's own and closed
 *   when it ends, while work the UI kit and the pages left scheduled runs on in shared modules and
 *   reaches the closed document (jsdom then throws on a read of its location).
 */
export function ownGraphTestFiles(root: string): string[] {
  const needsOwn = /\bvi\s*\.\s*(?:mock|doMock)\s*\(|@vitest-environment\s+jsdom/;
  return readdirSync(root, { recursive: true, encoding: 'utf8' })
    .filter((path) => /\.test\.tsx?$/.test(path) && !path.split(/[\\/]/).includes('node_modules'))
    .filter((path) => needsOwn.test(readFileSync(join(root, path), 'utf8')))
    .map((path) => path.split('\\').join('/'))
    .sort();
}
