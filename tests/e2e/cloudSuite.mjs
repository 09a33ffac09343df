// What the cloud browser tests of one file share: the loopback HTTPS host, the control-plane and
// object-storage stand-in on it (cloudFake.mjs), one browser and a work folder, started before the
// file's first test and stopped after its last; and a wait on the page's state.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before } from 'node:test';
import { startHttpsHost } from '../support/https_host.mjs';
import { startCloudFake } from './cloudFake.mjs';
import { launchBrowser } from './harness.mjs';
import { storedItems } from './road.mjs';
import { until as poll } from './until.mjs';

// Registers the file's hooks; the answer's `host`, `fake`, `browser` and `work` are set once the
// first hook has run. `name` marks the work folder ("tavro-e2e-<name>-…").
export function cloudSuite(name) {
  const suite = { host: null, fake: null, browser: null, work: null };
  before(async () => {
    suite.host = await startHttpsHost();
    suite.fake = await startCloudFake(suite.host);
    suite.browser = await launchBrowser();
    suite.work = mkdtempSync(join(tmpdir(), `tavro-e2e-${name}-`));
  });
  after(async () => {
    await suite.browser?.close();
    await suite.fake?.stop();
    await suite.host?.stop();
    if (suite.work) rmSync(suite.work, { recursive: true, force: true });
  });
  return suite;
}

// Polls `check` until it answers something, which it answers; after `timeout` ms fails naming
// `what`, with the page's stored queue when a page is given.
export function until(what, check, { timeout = 60000, page = null } = {}) {
  return poll(what, check, timeout, { every: 100, detail: page && (async () => JSON.stringify(await storedItems(page))) });
}
