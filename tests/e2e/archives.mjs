// Archives the browser tests serve from the loopback host.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { spawnSyncWithin } from '../support/run_child_sync.mjs';

// A gzip tar of the given files ({ path: content }), made with the system's tar.
export function tarGz(files) {
  const dir = mkdtempSync(join(tmpdir(), 'tavro-e2e-tar-'));
  for (const [name, content] of Object.entries(files)) {
    mkdirSync(join(dir, name, '..'), { recursive: true });
    writeFileSync(join(dir, name), content);
  }
  const out = `${dir}.tar.gz`;
  const r = spawnSyncWithin('tar', ['-czf', out, '-C', dir, ...Object.keys(files)]);
  assert.equal(r.status, 0, String(r.stderr));
  const bytes = readFileSync(out);
  rmSync(dir, { recursive: true, force: true });
  rmSync(out, { force: true });
  return bytes;
}
