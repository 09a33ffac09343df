// The loopback HTTPS host for browser and Node tests: starts tests/support/https_host.py (a test
// certificate authority made for the run, files and folders, the runtime asset endpoint, a PEP 503
// simple index, rules for redirects, chunked, slow and half-way-failing replies, request counts).
//
//   import { startHttpsHost } from '../support/https_host.mjs';
//   const host = await startHttpsHost();            // { port, httpPort, caFile, root, ... }
//   host.putFile('external-bundle/models-v0.1.0/models-rife.tar.gz', bytes);
//   const backend = await startBackend({ TAVRO_CA_BUNDLE: host.caFile, TAVRO_ASSET_HOST: host.url('') });
//   await host.setRules({ '/slow': { chunkDelayMs: 50 } });
//   (await host.stats()).maxConcurrent;
//   await host.stop();
//
// Run by hand: `python3 tests/support/https_host.py --root DIR` prints the same ready line.
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { request } from 'node:https';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { ownChild, stopChild } from './stop_child.mjs';

const SCRIPT = new URL('./https_host.py', import.meta.url).pathname;
const PYTHON = process.env.TAVRO_TEST_PYTHON ?? (existsSync('/usr/bin/python3') ? '/usr/bin/python3' : 'python3');

export async function startHttpsHost({ root } = {}) {
  const ownRoot = !root;
  const folder = root ?? mkdtempSync(join(tmpdir(), 'tavro-https-root-'));
  const child = spawn(PYTHON, [SCRIPT, '--root', folder, '--watch-stdin'], { stdio: ['pipe', 'pipe', 'inherit'] });
  const exited = ownChild(child);
  let output = '';
  const ready = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => {
      child.kill('SIGKILL');
      reject(new Error(`https host: no ready line; output:\n${output}`));
    }, 30000);
    child.stdout.on('data', (chunk) => {
      output += chunk;
      const m = output.match(/TAVRO_HTTPS_HOST_READY (\{.*\})\n/);
      if (m) {
        clearTimeout(timer);
        resolve(JSON.parse(m[1]));
      }
    });
    child.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`https host exited with ${code}:\n${output}`));
    });
  });
  const ca = readFileSync(ready.caFile);

  const control = (method, path, body) =>
    new Promise((resolve, reject) => {
      const req = request({ host: '127.0.0.1', port: ready.port, path, method, ca }, (res) => {
        let data = '';
        res.on('data', (c) => { data += c; });
        res.on('end', () => (res.statusCode === 200 ? resolve(data) : reject(new Error(`${path}: ${res.statusCode} ${data}`))));
      });
      req.on('error', reject);
      if (body !== undefined) req.end(body);
      else req.end();
    });

  return {
    port: ready.port,
    httpPort: ready.httpPort,
    caFile: ready.caFile,
    root: ready.root,
    url: (target = '') => `https://127.0.0.1:${ready.port}${target}`,
    httpUrl: (target = '') => `http://127.0.0.1:${ready.httpPort}${target}`,
    assetUrl: (tag, asset) => `https://127.0.0.1:${ready.port}/api/external-bundle?mode=asset&tag=${tag}&asset=${asset}`,
    putFile(relative, bytes) {
      const full = join(ready.root, relative);
      mkdirSync(dirname(full), { recursive: true });
      writeFileSync(full, bytes);
      return full;
    },
    setRules: (rules) => control('POST', '/__host/rules', JSON.stringify(rules)),
    resetStats: () => control('POST', '/__host/reset', ''),
    stats: async () => JSON.parse(await control('GET', '/__host/stats')),
    // The sign-in services (sign_in_fake.py): configuration, the calls they saw, and a reset.
    configureSignIn: (config) => control('POST', '/__host/sign-in', JSON.stringify(config)),
    signInReport: async () => JSON.parse(await control('GET', '/__host/sign-in')),
    resetSignIn: () => control('POST', '/__host/sign-in/reset', ''),
    // The POST requests the host received: [{target, contentType, body}].
    posts: async () => JSON.parse(await control('GET', '/__host/posts')),
    // The PUT requests the host received: [{target, contentType, contentLength, transferEncoding, headers, size, sha256, complete}].
    puts: async () => JSON.parse(await control('GET', '/__host/puts')),
    // Ends the host (its closed input and SIGTERM; SIGKILL after 10 s, and then throws).
    async stop() {
      try {
        child.stdin.end();
        await stopChild(child, exited, { name: 'the HTTPS host' });
      } finally {
        if (ownRoot) rmSync(folder, { recursive: true, force: true });
      }
    },
  };
}
