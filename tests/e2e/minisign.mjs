// A key pair made for one test run by the minisign tool, which signs packages as a release is
// signed, in the forms the updater reads: the public key and signatures as the base64 text of their
// minisign files.
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { runSync } from '../support/run_child_sync.mjs';

export function makeMinisignKey() {
  const dir = mkdtempSync(join(tmpdir(), 'tavro-e2e-minisign-'));
  const pub = join(dir, 'key.pub');
  const sec = join(dir, 'key.sec');
  runSync('minisign', ['-G', '-W', '-f', '-p', pub, '-s', sec], { stdio: 'ignore' });
  const b64 = (text) => Buffer.from(text).toString('base64');
  return {
    publicKey: b64(readFileSync(pub)),
    // A signature file over `data` with the release's trusted comment "tavro <version> <file name>",
    // base64-wrapped.
    sign(data, trustedComment) {
      const file = join(dir, 'package');
      writeFileSync(file, data);
      runSync('minisign', ['-S', '-s', sec, '-m', file, '-x', `${file}.minisig`, '-t', trustedComment], { stdio: 'ignore' });
      return b64(readFileSync(`${file}.minisig`));
    },
    remove() {
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
