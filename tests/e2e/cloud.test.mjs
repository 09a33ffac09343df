// Cloud processing against the real back end: a queue item with cloud processing on hashes and
// uploads its input through a presigned URL, is started and followed on the control plane, and its
// output is downloaded through a presigned URL into the item's folder; a cloud job still running
// when the application closes is followed to its end after a restart and its output downloaded.
// The maker's control plane and the object storage are loopback stand-ins (cloudFake.mjs); the
// backend database's job functions are answered in the page.
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { beforeEach, describe, test } from 'node:test';
import { cloudSuite, until } from './cloudSuite.mjs';
import { openApp, startBackend, userFolder } from './harness.mjs';
import { stopChild } from '../support/stop_child.mjs';
import { steadyPortRun } from './ports.mjs';
import { interpolationItem, makeClip, pickWhatItemsName, showQueue, storedItems, waitForQueueIdle } from './road.mjs';

const cloud = cloudSuite('cloud');

// A context whose control-plane and database requests reach the stand-ins, with the stored queue
// `items` in place before the first page script (once for the whole context, so a restart keeps it).
async function cloudContext(backend, items) {
  await pickWhatItemsName(cloud.browser, backend, items);
  const context = await cloud.browser.newContext();
  await cloud.fake.route(context);
  const stored = JSON.stringify({ items, currentJobId: null, stopped: false, stopFlag: false, keepPartialFile: false });
  await context.addInitScript({
    content: `if (!localStorage.getItem('e2e-cloud-queue-given')) { localStorage.setItem('e2e-cloud-queue-given', '1'); localStorage.setItem('tavro-queue-state-v1', ${JSON.stringify(stored)}); }`,
  });
  return context;
}

// A clip in the user's Videos folder, picked with its item (cloudContext).
function clipIn(backend, name, seconds) {
  const clip = join(userFolder(backend), name);
  makeClip(clip, seconds);
  return clip;
}

// An output folder the user made in their Videos folder, picked with its item (cloudContext).
function outIn(backend, name) {
  const folder = join(userFolder(backend), name);
  mkdirSync(folder, { recursive: true });
  return folder;
}

// A running job of the calling test: the jobs that an earlier test left running (one that failed
// half-way) are not its own.
let earlierJobs = new Set();
// How often the page has read the job's status from the control plane.
const statusReads = (jobId) => cloud.fake.seen.filter((r) => r.path === '/api/job-status' && r.jobId === jobId).length;
const runningJob = () => [...cloud.fake.jobs.values()].find((job) => job.status === 'running' && !earlierJobs.has(job.jobId));

describe('cloud processing', () => {
  beforeEach(() => {
    earlierJobs = new Set(cloud.fake.jobs.keys());
  });

  test('a cloud queue item uploads its input, runs on the control plane and downloads its output; the next reuses the input', async () => {
    const backend = await startBackend({ TAVRO_CA_BUNDLE: cloud.host.caFile });
    const out = outIn(backend, 'out-road');
    try {
      const clip = clipIn(backend, 'clip.mp4', 1);
      const context = await cloudContext(backend, [
        interpolationItem('cloud-road', clip, out, { useModal: true, gpuType: 'H100', outputFileName: 'clip_cloud' }),
        interpolationItem('cloud-again', clip, out, { useModal: true, outputFileName: 'clip_again.mp4' }),
      ]);
      const { page, messages } = await openApp(cloud.browser, backend, '/App.html', { context });
      await page.getByTestId('main-frame').waitFor({ timeout: 15000 });
      await showQueue(page);
      await page.getByRole('button', { name: 'Start Processing' }).click();

      const job = await until('the cloud job to run', runningJob, { page });
      const digest = createHash('sha256').update(readFileSync(clip)).digest('hex');
      assert.deepEqual(job.intent, { fileSize: readFileSync(clip).length, contentType: 'video/mp4', inputSha256: digest });
      assert.ok(cloud.fake.inputs.get(digest)?.equals(readFileSync(clip)), 'the input arrived whole in object storage');
      assert.equal(job.gpuType, 'h100');
      assert.deepEqual(
        { type: job.params.type, outputFilename: job.params.outputFilename, outputDir: job.params.outputDir, userId: job.params.userId },
        { type: 'interpolation', outputFilename: 'clip_cloud.mp4', outputDir: out, userId: 'e2e-user' },
      );
      assert.deepEqual(cloud.fake.databaseCalls.find((c) => c.path === 'jobs:updateJobStatus')?.args, { jobId: job.jobId, status: 'preparing' });
      assert.equal((await page.evaluate(() => JSON.parse(localStorage.getItem('tavro-queue-state-v1')).currentJobId)), job.jobId);

      const output = cloud.fake.complete(job.jobId);
      // The second item has the same input: the control plane holds it already, nothing is uploaded.
      const second = await until('the second cloud job to run', runningJob, { page });
      cloud.fake.complete(second.jobId);
      assert.deepEqual(await waitForQueueIdle(page), ['completed', 'completed'], messages.join('\n'));
      assert.ok(readFileSync(join(out, 'clip_cloud.mp4')).equals(output), 'the downloaded file is the job output');
      assert.ok(readFileSync(join(out, 'clip_again.mp4')).equals(cloud.fake.jobs.get(second.jobId).output));
      assert.equal(cloud.fake.seen.filter((r) => r.method === 'PUT').length, 1, 'one upload for two jobs of one input');
      assert.ok(cloud.fake.seen.filter((r) => r.path.startsWith('/api/')).every((r) => /^Bearer /.test(r.authorization ?? '')));
      const terminal = await page.evaluate(() => document.body.innerText);
      assert.ok(!/e2e-(upload|download)-signature/.test(terminal + messages.join('\n')), 'no presigned signature is shown or logged');
      await context.close();
    } finally {
      await backend.stop();
    }
  });

  test('stopping a running cloud item stops the remote job and marks the item stopped', async () => {
    const backend = await startBackend({ TAVRO_CA_BUNDLE: cloud.host.caFile });
    try {
      const clip = clipIn(backend, 'stop.mp4', 1);
      const context = await cloudContext(backend, [interpolationItem('cloud-stop', clip, outIn(backend, 'out-stop'), { useModal: true, outputFileName: 'stop.mp4' })]);
      const { page, messages } = await openApp(cloud.browser, backend, '/App.html', { context });
      await page.getByTestId('main-frame').waitFor({ timeout: 15000 });
      await showQueue(page);
      await page.getByRole('button', { name: 'Start Processing' }).click();
      const job = await until('the cloud job to run', runningJob, { page });

      await page.getByTestId('processing-running').getByRole('button', { name: 'Stop' }).click();
      await page.getByRole('dialog').getByRole('button', { name: 'Stop' }).click();
      assert.deepEqual(await waitForQueueIdle(page), ['stopped'], messages.join('\n'));
      assert.equal(job.status, 'stopped', 'the control plane was asked to cancel');
      assert.equal(job.cancelRequested, true, 'the job record carries the stop for the workers');
      const stops = cloud.fake.databaseCalls.filter((c) => c.path === 'jobs:updateJobStatus' && c.args.status === 'stopped');
      assert.deepEqual(stops.map((c) => c.args), [{ jobId: job.jobId, status: 'stopped', cancelRequested: true, userId: 'e2e-user' }]);
      // The item is marked stopped before the run ends and lets go of its job.
      await page.waitForFunction(() => JSON.parse(localStorage.getItem('tavro-queue-state-v1')).currentJobId === null, undefined, { timeout: 30000, polling: 100 });
      await context.close();
    } finally {
      await backend.stop();
    }
  });

  test('a run started right after a stop keeps its cloud item running, again and again', async () => {
    const backend = await startBackend({ TAVRO_CA_BUNDLE: cloud.host.caFile });
    const out = outIn(backend, 'out-restarts');
    try {
      const clip = clipIn(backend, 'again.mp4', 1);
      const ids = ['race-1', 'race-2', 'race-3', 'race-4', 'race-5'];
      const context = await cloudContext(backend, ids.map((id) => interpolationItem(id, clip, out, { useModal: true, outputFileName: `${id}.mp4` })));
      const { page, messages } = await openApp(cloud.browser, backend, '/App.html', { context });
      await page.getByTestId('main-frame').waitFor({ timeout: 15000 });
      await showQueue(page);
      await page.getByRole('button', { name: 'Start Processing' }).click();
      // The stop's record of the stopped job reaches the database late, well after the stopped run ended.
      cloud.fake.stopRecordDelayMs = 3000;

      const stoppedJobs = new Set();
      for (let round = 0; round < ids.length - 1; round += 1) {
        const job = await until(`cloud job ${round + 1} to run`, () => [...cloud.fake.jobs.values()].find((j) => j.status === 'running' && !stoppedJobs.has(j.jobId) && !earlierJobs.has(j.jobId)), { page });
        await page.getByTestId('processing-running').getByRole('button', { name: 'Stop' }).click();
        await page.getByRole('dialog').getByRole('button', { name: 'Stop' }).click();
        stoppedJobs.add(job.jobId);
        // Started again from the queue page as soon as it offers it.
        await page.getByTestId('queue-page').getByRole('button', { name: 'Start Processing' }).click({ timeout: 30000 });
        const next = await until(`cloud job ${round + 2} to run`, () => [...cloud.fake.jobs.values()].find((j) => j.status === 'running' && !stoppedJobs.has(j.jobId) && !earlierJobs.has(j.jobId)), { page });
        // The new run's item stays "processing" while its job runs; only the stopped run's item is
        // "stopped". Looked at once the page has taken up the new job, and again after the run's
        // next read of the job's status.
        const statuses = ids.map((_, i) => (i <= round ? 'stopped' : i === round + 1 ? 'processing' : 'pending'));
        await page.waitForFunction(([want, jobId]) => {
          const state = JSON.parse(localStorage.getItem('tavro-queue-state-v1'));
          return state.currentJobId === jobId && state.items.map((i) => i.status).join() === want.join();
        }, [statuses, next.jobId], { timeout: 15000, polling: 100 }).catch(() => {});
        const reads = statusReads(next.jobId);
        await until(`a read of cloud job ${round + 2} after the page took it up`, () => statusReads(next.jobId) > reads, { page });
        const items = await storedItems(page);
        assert.equal(next.status, 'running');
        assert.deepEqual(items.map((i) => i.status), statuses,
          `round ${round + 1}: ${JSON.stringify(items.map((i) => [i.id, i.status]))}\n${messages.join('\n')}`);
        assert.equal(await page.evaluate(() => JSON.parse(localStorage.getItem('tavro-queue-state-v1')).currentJobId), next.jobId);
      }
      cloud.fake.stopRecordDelayMs = 0;
      const last = runningJob();
      cloud.fake.complete(last.jobId);
      assert.deepEqual(await waitForQueueIdle(page), ['stopped', 'stopped', 'stopped', 'stopped', 'completed'], messages.join('\n'));
      assert.equal([...cloud.fake.jobs.values()].filter((j) => j.status === 'running' && !earlierJobs.has(j.jobId)).length, 0);
      await context.close();
    } finally {
      await backend.stop();
    }
  });

  test('a cloud job running when the application closes is followed to its end after a restart', async () => {
    const port = String(await steadyPortRun());
    const env = { TAVRO_CA_BUNDLE: cloud.host.caFile, TAVRO_SHELL_PORT: port };
    let backend = await startBackend(env);
    const { home } = backend;
    const out = outIn(backend, 'out-restart');
    try {
      const clip = clipIn(backend, 'restart.mp4', 2);
      const context = await cloudContext(backend, [interpolationItem('cloud-restart', clip, out, { useModal: true, outputFileName: 'restart_cloud.mp4' })]);
      const first = await openApp(cloud.browser, backend, '/App.html', { context });
      await first.page.getByTestId('main-frame').waitFor({ timeout: 15000 });
      await showQueue(first.page);
      await first.page.getByRole('button', { name: 'Start Processing' }).click();
      const job = await until('the cloud job to run', runningJob, { page: first.page });
      await first.page.waitForFunction((id) => JSON.parse(localStorage.getItem('tavro-queue-state-v1')).currentJobId === id, job.jobId);

      // The application closes while the job runs on; it starts again on the same profile, with the
      // user's files and what they picked.
      await stopChild(backend.child, backend.exited, { graceMs: 15000, name: 'the back end' });
      await first.page.close();
      assert.equal(cloud.fake.jobs.get(job.jobId).status, 'running', 'closing the application leaves the cloud job running');
      backend = await startBackend(env, { home });
      const readsBefore = cloud.fake.seen.filter((r) => r.path === '/api/job-status').length;
      const again = await openApp(cloud.browser, backend, '/App.html', { context });
      await again.page.getByTestId('main-frame').waitFor({ timeout: 15000 });
      await until('the reconnection to read the job', () => cloud.fake.seen.filter((r) => r.path === '/api/job-status').length > readsBefore + 1);
      assert.deepEqual((await storedItems(again.page)).map((i) => i.status), ['processing']);

      const output = cloud.fake.complete(job.jobId);
      assert.deepEqual(await waitForQueueIdle(again.page), ['completed'], again.messages.join('\n'));
      assert.ok(readFileSync(join(out, 'restart_cloud.mp4')).equals(output), 'the downloaded file is the job output');
      const state = await again.page.evaluate(() => JSON.parse(localStorage.getItem('tavro-queue-state-v1')));
      assert.equal(state.currentJobId, null);
      assert.equal(state.items[0].progress, 100);
      await context.close();
    } finally {
      await backend.stop();
    }
  });
});
