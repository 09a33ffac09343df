// A minisign key pair made for one test run with Node's Ed25519, in the forms the updater reads:
// the public key and signatures as the base64 text of their minisign files.
import { createHash, generateKeyPairSync, randomBytes, sign } from 'node:crypto';

export function makeMinisignKey() {
  const { publicKey, privateKey } = generateKeyPairSync('ed25519');
  const raw = Buffer.from(publicKey.export({ format: 'jwk' }).x, 'base64url');
  const keyId = randomBytes(8);
  const b64 = (buffer) => Buffer.from(buffer).toString('base64');
  const keyLine = b64(Buffer.concat([Buffer.from('Ed'), keyId, raw]));
  return {
    publicKey: b64(`untrusted comment: minisign public key for the browser tests\n${keyLine}\n`),
    // A prehashed (ED) signature file over `data`, base64-wrapped.
    sign(data, trustedComment = 'timestamp:1700000000\tfile:tavro-update.tar.gz') {
      const digest = createHash('blake2b512').update(data).digest();
      const signature = sign(null, digest, privateKey);
      const global = sign(null, Buffer.concat([signature, Buffer.from(trustedComment)]), privateKey);
      const file =
        'untrusted comment: signature from minisign secret key\n' +
        `${b64(Buffer.concat([Buffer.from('ED'), keyId, signature]))}\n` +
        `trusted comment: ${trustedComment}\n${b64(global)}\n`;
      return b64(file);
    },
  };
}
