// One back end and one browser for every test of the calling file, started before its first test
// and ended after its last; the tests read `session.backend`, `session.browser`, `session.work`
// and, with `https`, `session.host`. Tests that need a back end of their own start one.
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before } from 'node:test';
import { launchBrowser, startBackend } from './harness.mjs';
import { installStandinRuntime } from './road.mjs';
import { startHttpsHost } from '../support/https_host.mjs';

// `work`: a name for a working folder of the file's own, the back end's working folder (where it
// looks for src/inference); `prepare(work)` fills it before the back end starts. `https` starts the
// loopback HTTPS host first, which the back end trusts. `standin` gives the back end the stand-in
// runtime (VSPipe and Python stand-ins, real FFmpeg) and an inference folder in `work`, where a test
// writes the script a job runs. `ready(session)` runs once the back end is up. `ownTemp` gives the
// back end a temporary folder of its own (see startBackend).
export function backendSession({ env = {}, work, https = false, standin = false, prepare, ready, ownTemp = true } = {}) {
  const session = { backend: null, browser: null, work: null, host: null };
  before(async () => {
    if (work) {
      session.work = mkdtempSync(join(tmpdir(), `tavro-e2e-${work}-`));
      if (standin) mkdirSync(join(session.work, 'src', 'inference'), { recursive: true });
      await prepare?.(session.work);
    }
    if (https) session.host = await startHttpsHost();
    session.backend = await startBackend({ ...(https ? { TAVRO_CA_BUNDLE: session.host.caFile } : {}), ...env },
      { ...(session.work ? { cwd: session.work } : {}), ownTemp });
    if (standin) installStandinRuntime(session.backend);
    await ready?.(session);
    session.browser = await launchBrowser();
  });
  // The back end stops even when the browser had to be killed: a back end left running keeps the
  // test file's process from ending.
  after(async () => {
    try {
      await session.browser?.close();
    } finally {
      try {
        await session.backend?.stop();
      } finally {
        await session.host?.stop();
        if (session.work) rmSync(session.work, { recursive: true, force: true });
      }
    }
  });
  return session;
}
