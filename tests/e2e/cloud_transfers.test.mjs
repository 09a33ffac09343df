// The cloud commands from the page against the real back end, with the loopback HTTPS host as the
// object store: a file hashed, uploaded and downloaded again through presigned URLs, a refused
// upload whose text hides the signature, the file-access guard in front of every local path, and the
// cloud job launcher's answers when nothing runs.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash, randomBytes } from 'node:crypto';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startHttpsHost } from '../support/https_host.mjs';
import { launchBrowser, openApp, pickInDialog, scriptDialogs, startBackend, userFolder } from './harness.mjs';

let host;
let backend;
let browser;

before(async () => {
  host = await startHttpsHost();
  backend = await startBackend({ TAVRO_CA_BUNDLE: host.caFile });
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await backend?.stop();
  await host?.stop();
});

const SIGNATURE = 'c0ffee00deadbeef11223344';
const QUERY = `?X-Amz-Algorithm=AWS4-HMAC-SHA256&X-Amz-Signature=${SIGNATURE}`;

async function invoke(page, cmd, args) {
  return page.evaluate(async ([c, a]) => {
    try {
      return { ok: true, value: await window.__TAVRO_SHELL_INTERNALS__.invoke(c, a) };
    } catch (e) {
      return { ok: false, value: String(e) };
    }
  }, [cmd, args]);
}

describe('cloud transfers', () => {
  test('a file goes up and comes down whole through presigned URLs', async () => {
    const { page, context } = await openApp(browser, backend);
    // The user's Videos folder, chosen in the folder dialog, holds what goes up and what comes down.
    const videos = userFolder(backend, 'Videos');
    await pickInDialog(backend, page, videos, 'select_output_directory');
    const bytes = randomBytes((1 << 20) + 321);
    const local = join(videos, 'input.mp4');
    writeFileSync(local, bytes);
    const digest = createHash('sha256').update(bytes).digest('hex');

    assert.deepEqual(await invoke(page, 'hash_file_sha256', { localPath: local }), { ok: true, value: digest });
    const up = await invoke(page, 'r2_stream_put_presigned', {
      params: { upload_url: host.url(`/bucket/input.mp4${QUERY}`), local_path: local, content_type: ' video/mp4 ' },
    });
    assert.deepEqual(up, { ok: true, value: bytes.length });
    const [put] = await host.puts();
    assert.equal(put.contentType, 'video/mp4');
    assert.equal(put.contentLength, String(bytes.length));
    assert.equal(put.transferEncoding, null);
    assert.equal(put.sha256, digest);

    const dest = join(videos, 'out', 'result.mp4');
    const down = await invoke(page, 'r2_stream_get_presigned', {
      params: { download_url: host.url(`/bucket/input.mp4${QUERY}`), dest_path: dest },
    });
    assert.deepEqual(down, { ok: true, value: bytes.length });
    assert.ok(readFileSync(dest).equals(bytes));
    assert.deepEqual(readdirSync(join(videos, 'out')), ['result.mp4']);
    await context.close();
  });

  test('failures name the object without its signature and leave no file', async () => {
    const { page, context } = await openApp(browser, backend);
    await host.setRules({ '/denied*': { status: 403, body: `<Error><Signature>${SIGNATURE}</Signature></Error>` } });
    const videos = userFolder(backend, 'Videos');
    await pickInDialog(backend, page, videos, 'select_output_directory');
    const local = join(videos, 'small.bin');
    writeFileSync(local, 'payload');
    const refused = await invoke(page, 'r2_stream_put_presigned', { params: { upload_url: host.url(`/denied/x${QUERY}`), local_path: local } });
    assert.deepEqual(refused, { ok: false, value: 'R2 PUT failed with status 403 Forbidden: <Error><Signature>[redacted]</Signature></Error>' });
    const plain = await invoke(page, 'r2_stream_get_presigned', {
      params: { download_url: host.httpUrl(`/bucket/x${QUERY}`), dest_path: join(videos, 'gone', 'x.bin') },
    });
    assert.deepEqual(plain, { ok: false, value: `URL scheme must be https: ${host.httpUrl('/bucket/x')}` });
    const missing = await invoke(page, 'r2_stream_get_presigned', {
      params: { download_url: host.url(`/denied/y${QUERY}`), dest_path: join(videos, 'gone2', 'y.bin') },
    });
    assert.equal(missing.ok, false);
    assert.ok(!missing.value.includes(SIGNATURE), missing.value);
    assert.equal(existsSync(join(videos, 'gone2', 'y.bin')), false);
    assert.ok(!backend.output().includes(SIGNATURE));
    await context.close();
  });

  test('the cloud job launcher answers when nothing runs and refuses unknown scripts', async () => {
    const { page, context } = await openApp(browser, backend);
    assert.deepEqual(await invoke(page, 'kill_modal_cloud', {}), { ok: true, value: 'No active Modal process' });
    assert.deepEqual(await invoke(page, 'run_modal_cloud', { scriptName: 'rife', configJson: '{}', jobId: 'j', grantToken: 't' }),
      { ok: false, value: 'script_name is not allowlisted: rife' });
    await context.close();
  });
});

describe('cloud transfers behind the file-access guard', () => {
  // The back end's temporary folder is a private one here, so the home folder is outside every
  // place the page may reach unless the user chose it.
  let guarded;
  let privateTmp;
  before(async () => {
    privateTmp = mkdtempSync(join(tmpdir(), 'tavro-e2e-tmp-'));
    guarded = await startBackend({ TAVRO_CA_BUNDLE: host.caFile, TMPDIR: privateTmp });
  });
  after(async () => {
    await guarded?.stop();
    rmSync(privateTmp, { recursive: true, force: true });
  });

  test('page script cannot hash, upload or overwrite files the user did not choose', async () => {
    const { page, context } = await openApp(browser, guarded);
    const bashrc = join(guarded.home, '.bashrc');
    writeFileSync(bashrc, 'alias ls=ls\n');
    const secret = join(guarded.home, '.ssh', 'id_ed25519');
    mkdirSync(join(guarded.home, '.ssh'));
    writeFileSync(secret, 'PRIVATE KEY');
    const putsBefore = (await host.puts()).length;
    const outside = (path) => ({ ok: false, value: `Path is outside allowed roots: ${path}` });

    const cases = [
      ['hash_file_sha256', { localPath: secret }, secret],
      ['r2_stream_put_presigned', { params: { upload_url: host.url(`/bucket/stolen${QUERY}`), local_path: secret } }, secret],
      ['r2_stream_get_presigned', { params: { download_url: host.url(`/bucket/input.mp4${QUERY}`), dest_path: bashrc } }, guarded.home],
      ['r2_stream_get_presigned', { params: { download_url: host.url(`/bucket/input.mp4${QUERY}`), dest_path: join(guarded.home, 'new', 'x.sh') } }, guarded.home],
    ];
    for (const [cmd, args, refusedPath] of cases) {
      assert.deepEqual(await invoke(page, cmd, args), outside(refusedPath), cmd);
    }
    assert.equal(readFileSync(bashrc, 'utf8'), 'alias ls=ls\n');
    assert.equal(existsSync(join(guarded.home, 'new')), false);
    assert.equal((await host.puts()).length, putsBefore, 'nothing was uploaded');

    // The same file once the user picked it, and a folder the user picked as the destination.
    await scriptDialogs(guarded, [secret, guarded.home]);
    assert.equal((await invoke(page, 'plugin:dialog|open', { options: {} })).value, secret);
    assert.equal((await invoke(page, 'plugin:dialog|open', { options: { directory: true } })).value, guarded.home);
    const digest = createHash('sha256').update('PRIVATE KEY').digest('hex');
    assert.deepEqual(await invoke(page, 'hash_file_sha256', { localPath: secret }), { ok: true, value: digest });
    const up = await invoke(page, 'r2_stream_put_presigned', { params: { upload_url: host.url(`/bucket/chosen${QUERY}`), local_path: secret } });
    assert.deepEqual(up, { ok: true, value: 11 });
    const down = await invoke(page, 'r2_stream_get_presigned', {
      params: { download_url: host.url(`/bucket/chosen${QUERY}`), dest_path: join(guarded.home, 'out', 'copy.bin') },
    });
    assert.deepEqual(down, { ok: true, value: 11 });
    assert.equal(readFileSync(join(guarded.home, 'out', 'copy.bin'), 'utf8'), 'PRIVATE KEY');
    await context.close();
  });
});
